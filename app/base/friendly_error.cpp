/*
 * Maps raw error texts to Montenegrin explanations by searching them for known phrases in a fixed,
 * ordered table. friendly_error lower-cases the text, takes the first row that matches and lays
 * out its title and advice, with the original text at the end. explain_error calls it, then cuts
 * that technical tail off again to get the text for an error box, and builds the detail part
 * separately. The two therefore share one exact layout: a change to the closing lines in one has
 * to be made in the other. The table is the only shared state and is constant once built.
 */
#include "base/friendly_error.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace {

// A row matches when the lower-cased text holds one of `any`, or else one of `first`
// together with one of `second`.
struct Rule {
  // Phrases that are each enough alone. They have to be written in lower case, because the text
  // they are compared with has been lower-cased while the keys are used as they stand. An empty
  // string must not be listed: every text contains it, so the row would match everything.
  QStringList any;
  // Used as a pair with `second`, for words too common to decide alone. A text that only mentions
  // "slot" does not match the slot row; it also has to hold something like "multiple".
  QStringList first;
  QStringList second;

  // Expects text that is already lower-cased. For example, "x.dll not found" holds none of the
  // `any` phrases of the DLL row, but ".dll" is in its `first` and "not found" in its `second`, so
  // that row holds. The words may stand anywhere in the text and in either order.
  bool holds(const QString& low) const {
    // Plain substring search without word boundaries, so "pin_locked" is also found inside
    // "ckr_pin_locked". An empty list gives false, which is how a row switches off a part of the
    // rule it does not use.
    auto contains_one = [&low](const QStringList& keys) {
      for (const auto& k : keys)
        if (low.contains(k)) return true;
      return false;
    };
    if (contains_one(any)) return true;
    // Both lists have to contribute, and one phrase may satisfy both: "no private key" from
    // `second` contains "private key" from `first`, so it matches its row without any other words.
    return !first.isEmpty() && contains_one(first) && contains_one(second);
  }
};

// One explanation: when it applies and what the user then reads. The rows are filled by position,
// so the order of these fields is also the order inside each entry of the table.
struct Row {
  Rule rule;
  // Shown as the first paragraph. It may contain a single line break, as the private key row does;
  // friendly_error adds the blank line after it.
  QString title;
  // One string for each bullet, without the bullet sign, which friendly_error adds. In the table,
  // adjacent literals inside one QStringLiteral join into a single bullet; a comma between two
  // QStringLiterals starts the next one.
  QStringList advice;
};

// The order of the rows is part of their meaning, since the first match wins.
// "ckf_user_pin_locked" also contains "pin_locked", so its row has to stay above the general
// locked-token row, or the user would not learn that no login was attempted. A new row belongs
// above each broader row whose phrases its texts may also contain.
const std::vector<Row>& rows() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The language makes this initialisation happen once even when two threads arrive
  // together, and the table is const afterwards.
  static const std::vector<Row> table{
      {{{QString::fromLatin1(PKCS11_LAYER_MISSING)}, {}, {}},
       QStringLiteral("Nije instaliran dodatak za rad s tokenom (velmora-pkcs11)."),
       {QStringLiteral("Ponovo instaliraj program punim instalacionim paketom, koji sadrži "
                       "komponentu velmora-pkcs11,"),
        QStringLiteral("pa ponovo startuj program.")}},
      // The finished file failed its read-back: whatever its text names, nothing was saved.
      {{{QStringLiteral("provjera potpisa u upravo napisanom fajlu")}, {}, {}},
       QStringLiteral("Potpisani fajl nije prošao završnu provjeru, pa nije sačuvan; ulazni PDF "
                      "je nepromijenjen."),
       {QStringLiteral("Pokušaj ponovo."),
        QStringLiteral("Ako se greška ponavlja, token/kartica možda vraća neispravan potpis: "
                       "pošalji log fajl — putanja je ispisana na dnu Log prozora.")}},
      // What the PKCS#11 layer says before a login it refuses to try, and about a key or a
      // token that is not the one chosen: specific words, so they come before the general
      // rows below.
      {{{QStringLiteral("ckf_user_pin_locked")}, {}, {}},
       QStringLiteral("PIN je blokiran — token/kartica je zaključana nakon previše pogrešnih "
                      "PIN-ova, pa program nije ni pokušao prijavu."),
       {QStringLiteral("Deblokiraj PIN PUK kodom: za USB token u „SafeNet Authentication Client "
                       "Tools“, za ličnu kartu u SCInterface alatu (SmartcardUtility)."),
        QStringLiteral("Ako nemaš PUK, obrati se izdavaču (CoreIT / Pošta CG za token, MUP za "
                       "ličnu kartu).")}},
      {{{QStringLiteral("ckf_user_pin_final_try")}, {}, {}},
       QStringLiteral("Token dozvoljava još samo JEDAN pokušaj PIN-a — pogrešan PIN bi ga "
                      "ZAKLJUČAO, pa prijava nije pokušana."),
       {QStringLiteral("Provjeri PIN pažljivo; ne pogađaj."),
        QStringLiteral("Kad si siguran u PIN, potvrdi posljednji pokušaj (u komandnoj liniji: "
                       "--final-pin-try)."),
        QStringLiteral("Ako ne znaš PIN, obrati se izdavaču radi PUK koda.")}},
      {{{QStringLiteral("ckr_token_not_recognized")}, {}, {}},
       QStringLiteral("U čitaču je drugi token/kartica od onog čiji je certifikat izabran."),
       {QStringLiteral("Vrati token/karticu koju si izabrao, ili klikni „Provjeri token / nađi "
                       "certifikate“ pa izaberi certifikat ponovo.")}},
      {{{QStringLiteral("ne odgovara izabranom certifikatu"),
         QStringLiteral("ne pripada izabranom certifikatu")},
        {},
        {}},
       QStringLiteral("Privatni ključ ne pripada izabranom certifikatu — potpis ne bi bio "
                      "valjan, pa ništa nije potpisano."),
       {QStringLiteral("Izaberi drugi certifikat (za potpis: „POTPIS“) i pokušaj ponovo."),
        QStringLiteral("Ako se greška ponavlja, token/kartica nema ključ za ovaj certifikat: "
                       "obrati se izdavaču.")}},
      {{{QStringLiteral("ckr_function_canceled")}, {}, {}},
       QStringLiteral("Potpis je otkazan — PIN za potpis nije unesen."),
       {QStringLiteral("Pokreni potpis ponovo i unesi PIN za potpis kad ga program zatraži.")}},
      {{{},
        {QStringLiteral("private key")},
        {QStringLiteral("not find"), QStringLiteral("could not"),
         QStringLiteral("no private key")}},
       QStringLiteral("Certifikat je pronađen, ali privatni ključ na tokenu nije dostupan.\n"
                      "Certifikat je javni podatak (čita se bez PIN-a), a ključ postaje vidljiv "
                      "tek kad se token uspješno prijavi PIN-om. Ovo skoro uvijek znači da "
                      "middleware nije ispravno prijavio token."),
       {QStringLiteral("Instaliraj/ažuriraj SafeNet Authentication Client na ovom računaru (istu "
                       "verziju kao gdje radi)."),
        QStringLiteral("Provjeri u „SafeNet Authentication Client Tools“ da se možeš prijaviti "
                       "PIN-om (Log on to token)."),
        QStringLiteral("Provjeri da token nije zaključan (preostali pokušaji PIN-a)."),
        QStringLiteral("Uvjeri se da je izabran tačan Middleware / DLL i pravi Slot.")}},
      {{{QStringLiteral("pin_locked"), QStringLiteral("ckr_pin_locked"),
         QStringLiteral("token is locked")},
        {},
        {}},
       QStringLiteral("Token je ZAKLJUČAN zbog previše pogrešnih PIN-ova."),
       {QStringLiteral("Otključaj ga u „SafeNet Authentication Client Tools“ pomoću PUK/Admin "
                       "koda, ili se obrati izdavaču (CoreIT / Pošta CG).")}},
      {{{QStringLiteral("pin_incorrect"), QStringLiteral("ckr_pin_incorrect"),
         QStringLiteral("incorrect pin")},
        {},
        {}},
       QStringLiteral("PIN nije tačan."),
       {QStringLiteral("Unesi ispravan PIN tokena."),
        QStringLiteral("Pazi: nekoliko uzastopnih grešaka može ZAKLJUČATI token.")}},
      {{{QStringLiteral("pin_expired"), QStringLiteral("ckr_pin_expired")}, {}, {}},
       QStringLiteral("PIN je istekao i mora se promijeniti."),
       {QStringLiteral("Promijeni PIN u „SafeNet Authentication Client Tools“.")}},
      {{{QStringLiteral("token_not_present"), QStringLiteral("token not present"),
         QStringLiteral("no token"), QStringLiteral("ckr_token_not_present")},
        {},
        {}},
       QStringLiteral("Token nije prisutan u izabranom slotu."),
       {QStringLiteral("Ubaci USB token/karticu."),
        QStringLiteral("Klikni ↻ pored „Slot / token“ i izaberi slot s tvojim tokenom.")}},
      {{{},
        {QStringLiteral("slot")},
        {QStringLiteral("more than 1"), QStringLiteral("more than one"),
         QStringLiteral("multiple")}},
       QStringLiteral("Middleware ima više slotova — nije jasno koji da koristi."),
       {QStringLiteral("Klikni ↻ pored „Slot / token“, izaberi slot s tvojim tokenom, pa "
                       "ponovi.")}},
      {{{QStringLiteral("cannot load"), QStringLiteral("failed to load"),
         QStringLiteral("loadlibrary"), QStringLiteral("the specified module")},
        {QStringLiteral(".dll")},
        {QStringLiteral("not found"), QStringLiteral("no such file")}},
       QStringLiteral("Ne mogu učitati PKCS#11 biblioteku (middleware DLL)."),
       {QStringLiteral("Instaliraj odgovarajući middleware (SafeNet Authentication Client ili "
                       "SCInterface)."),
        QStringLiteral("Provjeri da je putanja do DLL-a tačna (dugme … za ručni izbor)."),
        QStringLiteral("Koristi 64-bitni DLL na 64-bitnom Windows-u.")}},
      {{{QStringLiteral("tsa"), QStringLiteral("timestamp"), QStringLiteral("time stamp"),
         QStringLiteral("urlopen"), QStringLiteral("getaddrinfo"), QStringLiteral("connection"),
         QStringLiteral("timed out")},
        {QStringLiteral("http")},
        {QStringLiteral("error")}},
       QStringLiteral("Problem s vremenskim žigom (TSA) ili mrežom."),
       {QStringLiteral("Provjeri da je TSA URL tačan i dostupan."),
        QStringLiteral("Provjeri internet vezu (B-T/B-LT/B-LTA traže pristup TSA/OCSP/CRL)."),
        QStringLiteral("Ako ti žig trenutno nije nužan, koristi nivo B-B.")}},
      {{{QStringLiteral("appears to be filled")},
        {QStringLiteral("field")},
        {QStringLiteral("already")}},
       QStringLiteral("Polje potpisa s tim imenom je već popunjeno u dokumentu."),
       {QStringLiteral("Program bi trebao sam dodijeliti novo ime polja (Potpis2, Potpis3…)."),
        QStringLiteral("Ako se greška i dalje javlja, otvori BAŠ već potpisani PDF pa dodaj "
                       "potpis na njega (ne originalni fajl).")}},
      {{{QStringLiteral("functionfailed"), QStringLiteral("ckr_function_failed")}, {}, {}},
       QStringLiteral("Kartica je odbila da izvrši potpis (PKCS#11: CKR_FUNCTION_FAILED).\n"
                      "Čitanje certifikata i prijava su prošli, pa problem nije u PIN-u za "
                      "prijavu nego u samoj operaciji potpisa."),
       {QStringLiteral("Lična karta ima POSEBAN „Sig PIN“ za potpis (različit od PIN-a za "
                       "prijavu). Provjeri da si u prozoru middleware-a unio baš Sig PIN."),
        QStringLiteral("Provjeri u SCInterface alatu (SmartcardUtility) da li potpis radi kroz "
                       "sam middleware."),
        QStringLiteral("Ne vadi karticu i ne zatvaraj prozor middleware-a dok traje potpis."),
        QStringLiteral("Ako se javlja samo u instaliranoj verziji (a iz koda radi), pošalji log "
                       "fajl — putanja je ispisana na dnu Log prozora.")}},
      {{{QStringLiteral("strictread"), QStringLiteral("strict mode"), QStringLiteral("clobber"),
         QStringLiteral("xref")},
        {},
        {}},
       QStringLiteral("PDF ima nestandardnu unutrašnju strukturu (xref) koju biblioteka za "
                      "potpis ne može pročitati."),
       {QStringLiteral("Otvori dokument u čitaču i sačuvaj ga kao novi PDF (Fajl → Sačuvaj kao / "
                       "Štampaj u PDF), pa potpiši tu kopiju."),
        QStringLiteral("Ako je dokument već više puta potpisivan, kreni od originala."),
        QStringLiteral("Ako je nastao skeniranjem ili starijim alatom, ponovni izvoz u PDF "
                       "obično riješi problem.")}},
      {{{QStringLiteral("pkcs#12"), QStringLiteral("pkcs12"), QStringLiteral("pfx"),
         QStringLiteral("passphrase")},
        {},
        {}},
       QStringLiteral("Ne mogu učitati PKCS#12 (.p12/.pfx) certifikat."),
       {QStringLiteral("Provjeri putanju do fajla."),
        QStringLiteral("Provjeri lozinku certifikata.")}},
      // What the signing engine says about an encrypted document: its permissions, and the
      // password that opens it.
      {{{QStringLiteral("permissions forbid")}, {}, {}},
       QStringLiteral("Dokument je zaštićen dozvolama koje zabranjuju popunjavanje polja i "
                      "potpisivanje, pa nije potpisan."),
       {QStringLiteral("Zatraži od izdavača dokumenta primjerak koji dozvoljava popunjavanje "
                       "polja (potpis)."),
        QStringLiteral("Ne pokušavaj ukloniti zaštitu drugim programima — izdavač je namjerno "
                       "zabranio izmjene.")}},
      {{{QStringLiteral("pdf password")}, {}, {}},
       QStringLiteral("Dokument je zaštićen lozinkom za otvaranje, a lozinka nije unesena ili "
                      "nije tačna."),
       {QStringLiteral("Unesi lozinku dokumenta kad je program zatraži (u komandnoj liniji: "
                       "promjenljiva VELMORA_PDF_PASS)."),
        QStringLiteral("Lozinku dobijaš od onoga ko ti je poslao dokument.")}},
      // Any other failure of the PDF engine: the document itself could not be read or written.
      {{{QStringLiteral("pdfsigningerror")}, {}, {}},
       QStringLiteral("PDF dokument nije moguće pročitati ni potpisati — fajl je vjerovatno "
                      "oštećen ili nije ispravan PDF."),
       {QStringLiteral("Otvori dokument u čitaču PDF-a i sačuvaj ga kao novi PDF (Fajl → "
                       "Sačuvaj kao / Štampaj u PDF), pa potpiši tu kopiju."),
        QStringLiteral("Ako ti je dokument poslat, zatraži ga ponovo od pošiljaoca.")}},
  };
  return table;
}

}  // namespace

// Needs the text with its kind name still in front, because the last row recognises
// "pdfsigningerror", which is such a name. "PdfSigningError: xref broken" stops earlier, at the
// row that lists "xref"; a PdfSigningError with no more specific phrase falls through to the last
// row.
QString friendly_error(const QString& msg) {
  // Only this copy is lower-cased; msg keeps its own spelling for the technical part at the end.
  const QString low = msg.toLower();
  for (const Row& row : rows()) {
    if (!row.rule.holds(low)) continue;
    // The empty string becomes a blank line once the lines are joined. explain_error searches for
    // that blank line followed by this heading to find where the title ends.
    QStringList lines{row.title, QString(), QStringLiteral("Šta uraditi:")};
    for (const QString& advice : row.advice) lines << QStringLiteral("  • ") + advice;
    // These closing lines, joined with line feeds, have to equal detail_marker in explain_error
    // followed by the message. If they differ, explain_error no longer recognises the explanation
    // and shows the bare message instead.
    lines << QString() << QStringLiteral("— — —") << QStringLiteral("Tehnički detalj:") << msg;
    return lines.join(QLatin1Char('\n'));
  }
  // Returned without any addition, so that a caller can tell by comparing the two texts that no
  // row matched.
  return msg;
}

// Removes one leading prefix and no more: "RuntimeError: TimestampError: X" gives "TimestampError:
// X". A text that starts with a small letter, or has a space before its first colon, such as
// "Cannot open: X", comes back as it was.
QString without_kind_name(const QString& error_text) {
  // A kind name is one word of letters and digits in camel case, as the core's error kinds are.
  static const QRegularExpression kind(QStringLiteral("^[A-Z][A-Za-z0-9_]*: "));
  const QRegularExpressionMatch found = kind.match(error_text);
  // The captured length includes the colon and the space after it, so the message starts directly
  // with its first word. For "RuntimeError: X" that is 14 characters, leaving "X".
  return found.hasMatch() ? error_text.mid(found.capturedLength()) : error_text;
}

QString technical_detail(const QString& error_text) {
  // Without this, an empty error would still produce the introductory sentence with nothing under
  // it.
  if (error_text.isEmpty()) return {};
  return QStringLiteral(
             "Tehnički opis greške, kako ga je dala programska biblioteka (za "
             "podršku):\n") +
         without_kind_name(error_text);
}

// Works in three steps: have the text explained, separate the user's part from the technical tail,
// then add a line about a network wait if the error mentions one. The unstripped error_text goes
// into each of these steps; the kind name is removed only from what is shown.
ErrorExplanation explain_error(const QString& error_text) {
  const QString explained = friendly_error(error_text);
  // The end of friendly_error's layout as one string: the line break after the last bullet, a
  // blank line, the dashes and the heading.
  const QString detail_marker = QStringLiteral("\n\n— — —\nTehnički detalj:\n");
  // The detail is the same whether or not a row matched; `text` starts empty and is set by one of
  // the two branches below.
  ErrorExplanation out{QString(), technical_detail(error_text)};
  // The first test excludes a text that came back unchanged, the second makes sure the tail is
  // exactly the one to be cut. With both true, the subtraction of the two lengths leaves just the
  // title and the advice. An empty error matches no row and ends in the other branch, giving an
  // empty `text`.
  if (explained != error_text && explained.endsWith(detail_marker + error_text))
    out.text = explained.left(explained.size() - detail_marker.size() - error_text.size());
  else
    out.text = without_kind_name(error_text);
  // How long a network exchange waited, from the HTTP client's own words, under the title.
  static const QRegularExpression waited(QStringLiteral("timed out after (\\d+) s"));
  // Searched in the original text, so the case of the letters counts here. From "timed out after
  // 30 s" the number 30 is captured and put into the sentence below.
  const QRegularExpressionMatch wait = waited.match(error_text);
  QString wait_line;
  // At most one wait line is added. A measured timeout comes first, since it can name the seconds;
  // the used-up time budget is looked for only when there is none.
  if (wait.hasMatch())
    wait_line = QStringLiteral("Server nije odgovorio ni nakon %1 s.").arg(wait.captured(1));
  else if (error_text.contains(QStringLiteral("network work of this signing is used up")))
    wait_line = QStringLiteral("Isteklo je vrijeme određeno za mrežni rad ovog potpisivanja.");
  if (!wait_line.isEmpty()) {
    // The position of the line break that ends the title. Inserting there, with a leading line
    // break, puts the sentence directly under the title and leaves the blank line before the
    // advice intact.
    const qsizetype advice = out.text.indexOf(QStringLiteral("\n\nŠta uraditi:"));
    // No advice heading means that no row matched, so the sentence goes at the end. A timeout does
    // not come this way, because "timed out" is itself a phrase of the network row; the used-up
    // budget phrase is in no row and can.
    if (advice < 0)
      out.text += QStringLiteral("\n") + wait_line;
    else
      out.text.insert(advice, QStringLiteral("\n") + wait_line);
  }
  return out;
}
