// The error explanations: every row with its exact title and advice, the order in which rows
// are tried, matching without regard to case, and texts that match no row.
#include <QtTest>

#include "base/friendly_error.h"

namespace {

// Expected wording of one explanation, kept apart from its layout. A title may hold a line break
// of its own, as rows 2 and 11 do, while each entry of the advice becomes one bullet.
struct Explanation {
  QString title;
  QStringList advice;
};

// The thirteen explanations, by row number.
const Explanation& row(int n) {
  // Written out here as literals, so a change of wording in the program fails the tests until this
  // table follows. Neighbouring string literals join into one, and only a comma starts a new
  // bullet: row 1 has two bullets although its sentence runs on from the first into the second.
  // Being static, the list is built on the first call and lives on, which keeps the returned
  // references valid.
  static const QList<Explanation> rows{
      {"Nije instaliran dodatak za rad s tokenom (velmora-pkcs11).",
       {"Ponovo instaliraj program punim instalacionim paketom, koji sadrži komponentu "
        "velmora-pkcs11,",
        "pa ponovo startuj program."}},
      {"Certifikat je pronađen, ali privatni ključ na tokenu nije dostupan.\nCertifikat je javni "
       "podatak (čita se bez PIN-a), a ključ postaje vidljiv tek kad se token uspješno prijavi "
       "PIN-om. Ovo skoro uvijek znači da middleware nije ispravno prijavio token.",
       {"Instaliraj/ažuriraj SafeNet Authentication Client na ovom računaru (istu verziju kao "
        "gdje radi).",
        "Provjeri u „SafeNet Authentication Client Tools“ da se možeš prijaviti PIN-om (Log on to "
        "token).",
        "Provjeri da token nije zaključan (preostali pokušaji PIN-a).",
        "Uvjeri se da je izabran tačan Middleware / DLL i pravi Slot."}},
      {"Token je ZAKLJUČAN zbog previše pogrešnih PIN-ova.",
       {"Otključaj ga u „SafeNet Authentication Client Tools“ pomoću PUK/Admin koda, ili se "
        "obrati izdavaču (CoreIT / Pošta CG)."}},
      {"PIN nije tačan.",
       {"Unesi ispravan PIN tokena.", "Pazi: nekoliko uzastopnih grešaka može ZAKLJUČATI token."}},
      {"PIN je istekao i mora se promijeniti.",
       {"Promijeni PIN u „SafeNet Authentication Client Tools“."}},
      {"Token nije prisutan u izabranom slotu.",
       {"Ubaci USB token/karticu.",
        "Klikni ↻ pored „Slot / token“ i izaberi slot s tvojim tokenom."}},
      {"Middleware ima više slotova — nije jasno koji da koristi.",
       {"Klikni ↻ pored „Slot / token“, izaberi slot s tvojim tokenom, pa ponovi."}},
      {"Ne mogu učitati PKCS#11 biblioteku (middleware DLL).",
       {"Instaliraj odgovarajući middleware (SafeNet Authentication Client ili SCInterface).",
        "Provjeri da je putanja do DLL-a tačna (dugme … za ručni izbor).",
        "Koristi 64-bitni DLL na 64-bitnom Windows-u."}},
      {"Problem s vremenskim žigom (TSA) ili mrežom.",
       {"Provjeri da je TSA URL tačan i dostupan.",
        "Provjeri internet vezu (B-T/B-LT/B-LTA traže pristup TSA/OCSP/CRL).",
        "Ako ti žig trenutno nije nužan, koristi nivo B-B."}},
      {"Polje potpisa s tim imenom je već popunjeno u dokumentu.",
       {"Program bi trebao sam dodijeliti novo ime polja (Potpis2, Potpis3…).",
        "Ako se greška i dalje javlja, otvori BAŠ već potpisani PDF pa dodaj potpis na njega (ne "
        "originalni fajl)."}},
      {"Kartica je odbila da izvrši potpis (PKCS#11: CKR_FUNCTION_FAILED).\nČitanje certifikata "
       "i prijava su prošli, pa problem nije u PIN-u za prijavu nego u samoj operaciji potpisa.",
       {"Lična karta ima POSEBAN „Sig PIN“ za potpis (različit od PIN-a za prijavu). Provjeri da "
        "si u prozoru middleware-a unio baš Sig PIN.",
        "Provjeri u SCInterface alatu (SmartcardUtility) da li potpis radi kroz sam middleware.",
        "Ne vadi karticu i ne zatvaraj prozor middleware-a dok traje potpis.",
        "Ako se javlja samo u instaliranoj verziji (a iz koda radi), pošalji log fajl — putanja "
        "je ispisana na dnu Log prozora."}},
      {"PDF ima nestandardnu unutrašnju strukturu (xref) koju biblioteka za potpis ne može "
       "pročitati.",
       {"Otvori dokument u čitaču i sačuvaj ga kao novi PDF (Fajl → Sačuvaj kao / Štampaj u PDF), "
        "pa potpiši tu kopiju.",
        "Ako je dokument već više puta potpisivan, kreni od originala.",
        "Ako je nastao skeniranjem ili starijim alatom, ponovni izvoz u PDF obično riješi "
        "problem."}},
      {"Ne mogu učitati PKCS#12 (.p12/.pfx) certifikat.",
       {"Provjeri putanju do fajla.", "Provjeri lozinku certifikata."}},
  };
  // Row numbers start at 1 and list indexes at 0, so row 9 is rows[8]. The caller must pass 1 to
  // 13, as nothing here checks the range.
  return rows[n - 1];
}

// Rebuilds the complete expected output for a row: title, blank line, heading, one bullet per
// advice entry, separator, then the input exactly as given. Comparing against the whole string
// also catches a stray space or a missing line break, which a search for fragments would let
// through.
QString explained(int n, const QString& input) {
  QString out = row(n).title + "\n\nŠta uraditi:";
  for (const QString& a : row(n).advice) out += "\n  • " + a;
  return out + "\n\n— — —\nTehnički detalj:\n" + input;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name without the suffix, which then runs once per
// table row.
class TestFriendlyError : public QObject {
  Q_OBJECT

 private slots:
  // The expected text is a plain literal and not a call to explained(), because a layout mistake
  // made both there and in friendly_error() would otherwise go unnoticed.
  void layout_of_an_explanation() {
    // One row spelled out in full, so the layout itself is pinned down.
    QCOMPARE(friendly_error("Pkcs11Error: C_Login failed: CKR_PIN_EXPIRED"),
             QString("PIN je istekao i mora se promijeniti.\n\nŠta uraditi:\n  • Promijeni PIN u "
                     "„SafeNet Authentication Client Tools“.\n\n— — —\nTehnički detalj:\n"
                     "Pkcs11Error: C_Login failed: CKR_PIN_EXPIRED"));
  }

  // The number that opens a tag is the expected row, and the words after it name the trigger being
  // tried. Most inputs hold just one trigger, so a failing tag points straight at the condition
  // that broke. The tags beginning with "order" hold several on purpose.
  void rows_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected_row");
    // Taking the number as an int parameter makes the streamed value match the int column. Qt Test
    // checks the type of each value against its column.
    auto add = [](const char* name, const QString& input, int r) {
      QTest::newRow(name) << input << r;
    };
    add("1 layer missing", "Pkcs11Error: velmora-pkcs11 not available in this build", 1);
    // Capitals are scattered through this input and several below to prove that case is ignored.
    // The words "private key" are not enough by themselves: the "private key alone" case in
    // unchanged_data() expects no explanation.
    add("2 not find", "PdfSigningError: could NOT FIND the Private Key of the certificate", 2);
    add("2 could not", "PdfSigningError: private key could not be used", 2);
    add("2 no private key", "Pkcs11Error: no private key on token (private key)", 2);
    add("3 ckr_pin_locked", "Pkcs11Error: C_Login: CKR_PIN_LOCKED", 3);
    add("3 pin_locked", "Pkcs11Error: pin_locked", 3);
    add("3 token is locked", "RuntimeError: The Token Is Locked", 3);
    add("4 ckr_pin_incorrect", "Pkcs11Error: C_Login: CKR_PIN_INCORRECT", 4);
    add("4 incorrect pin", "RuntimeError: Incorrect PIN", 4);
    add("5 pin_expired", "Pkcs11Error: pin_expired", 5);
    add("6 ckr_token_not_present", "Pkcs11Error: C_OpenSession: CKR_TOKEN_NOT_PRESENT", 6);
    add("6 token not present", "RuntimeError: token not present", 6);
    add("6 no token", "RuntimeError: No token in reader", 6);
    add("7 more than 1", "ConfigError: Slot: more than 1 found", 7);
    add("7 more than one", "ConfigError: more than one SLOT", 7);
    add("7 multiple", "ConfigError: multiple slots", 7);
    add("8 cannot load", "Pkcs11Error: cannot load /x/y.so: bad ELF", 8);
    add("8 failed to load", "OSError: Failed to load module", 8);
    add("8 loadlibrary", "OSError: LoadLibrary returned 193", 8);
    // This text also holds "could not", one of the phrases tried for row 2, but it says nothing of
    // a private key and so must reach row 8.
    add("8 the specified module", "OSError: The specified module could not be found", 8);
    // A DLL name needs a second sign of trouble, here "not found" and in the next case "no such
    // file". The "dll alone" and "not found without dll" cases in unchanged_data() hold one half
    // each and must match nothing.
    add("8 dll not found", "OSError: eTPKCS11.DLL Not Found", 8);
    add("8 dll no such file", "OSError: C:\\x.dll: No Such File", 8);
    add("9 tsa", "ConfigError: Nivo B-T traži adresu TSA servera.", 9);
    // Only the kind name points to row 9 here, since "bad reply" says nothing about time stamps.
    // The text in front of the colon therefore has to take part in the matching and must not be
    // stripped beforehand.
    add("9 timestamp", "TimestampError: bad reply", 9);
    add("9 time stamp", "RuntimeError: time stamp refused", 9);
    add("9 urlopen", "URLError: urlopen error", 9);
    add("9 getaddrinfo", "RuntimeError: getaddrinfo failed", 9);
    add("9 connection", "RuntimeError: Connection refused", 9);
    add("9 timed out", "RuntimeError: operation timed out", 9);
    add("9 http with error", "RuntimeError: HTTP status 500 (Internal Server Error)", 9);
    add("10 appears to be filled", "PdfSigningError: field appears to be filled", 10);
    // The field's name stands between the two words, so "field" and "already" must be found
    // separately and not as one phrase.
    add("10 field already", "PdfSigningError: FIELD Potpis1 ALREADY signed", 10);
    add("11 ckr_function_failed", "Pkcs11Error: C_Sign: CKR_FUNCTION_FAILED", 11);
    add("11 functionfailed", "Pkcs11Error: FunctionFailed", 11);
    // As with TimestampError above, the kind name alone has to lead to the row; the message has no
    // other row 12 trigger from this table.
    add("12 kind name", "PdfStrictReadError: hybrid reference file", 12);
    add("12 strict mode", "PdfSigningError: refused in strict mode", 12);
    add("12 clobber", "PdfSigningError: would clobber", 12);
    add("12 xref", "PdfSigningError: broken XREF table", 12);
    add("13 load failure", "Pkcs12Error: Neuspjelo učitavanje PKCS#12 fajla (pogrešna lozinka?).",
        13);
    add("13 pkcs12", "RuntimeError: pkcs12 parse", 13);
    add("13 pfx", "RuntimeError: bad .PFX", 13);
    add("13 passphrase", "RuntimeError: wrong passphrase", 13);
    // The first matching row wins.
    add("order 2 before 4", "PdfSigningError: private key could not be found: CKR_PIN_INCORRECT",
        2);
    // Both rows fit: "no token" belongs to row 6, while "slot" together with "multiple" belongs to
    // row 7. The lower number is expected, so swapping the two checks would fail here.
    add("order 6 before 7", "Pkcs11Error: no token in slot 3 (multiple readers)", 6);
    // The kind name PdfStrictReadError would give row 12, but "field" with "already" gives row 10,
    // which is tried first. A kind name thus has no priority over the words of the message.
    add("order 10 before 12", "PdfStrictReadError: field Potpis1 already exists", 10);
    add("order 3 before 4", "Pkcs11Error: CKR_PIN_LOCKED after incorrect pin", 3);
    add("order 1 before 8", "Pkcs11Error: velmora-pkcs11 not available: cannot load", 1);
    // "cannot load" fits row 8 and "connection" fits row 9. A library that fails to load must not
    // be explained as a network problem.
    add("order 8 before 9", "OSError: cannot load module: connection lost", 8);
    add("order 9 before 13", "TimestampError: pkcs12 timestamp", 9);
  }
  void rows() {
    QFETCH(QString, input);
    QFETCH(int, expected_row);
    // The input is passed to explained() too, because the expected text ends with it.
    QCOMPARE(friendly_error(input), explained(expected_row, input));
  }

  // What the PKCS#11 layer says when it refuses a login, a key or a token: its own rows,
  // before the general PIN rows that the same text would also match.
  void card_rows_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("advice");
    // CKR_PIN_LOCKED alone leads to row 3, as rows_data() shows. The longer text in brackets must
    // win over it, because the user should learn that no login was attempted.
    QTest::newRow("blocked before login")
        << "Pkcs11Error: C_Login: CKR_PIN_LOCKED (CKF_USER_PIN_LOCKED: the token reports its user "
           "PIN blocked; no login was attempted)"
        << "PIN je blokiran — token/kartica je zaključana nakon previše pogrešnih PIN-ova, pa "
           "program nije ni pokušao prijavu."
        << "PUK";
    QTest::newRow("final try refused")
        << "Pkcs11Error: C_Login not attempted: CKF_USER_PIN_FINAL_TRY (the token allows one more "
           "PIN try)"
        << "Token dozvoljava još samo JEDAN pokušaj PIN-a — pogrešan PIN bi ga ZAKLJUČAO, pa "
           "prijava nije pokušana."
        << "--final-pin-try";
    QTest::newRow("swapped token")
        << "Pkcs11Error: C_OpenSession: CKR_TOKEN_NOT_RECOGNIZED (another token is in the slot)"
        << "U čitaču je drugi token/kartica od onog čiji je certifikat izabran."
        << "Provjeri token / nađi certifikate";
    // This case and the next expect the same title from two different messages, one about the key
    // on the token and one about the finished signature value. Each looks for a different fragment
    // of the advice.
    QTest::newRow("key of another certificate")
        << "Pkcs11Error: Privatni ključ na tokenu (CKA_ID 01) ne odgovara izabranom certifikatu "
           "(CKA_ID 01): could not sign"
        << "Privatni ključ ne pripada izabranom certifikatu — potpis ne bi bio valjan, pa ništa "
           "nije potpisano."
        << "POTPIS";
    QTest::newRow("signature value of another key")
        << "PdfSigningError: Potpis napravljen ključem ne može se provjeriti javnim ključem "
           "certifikata: ključ ne pripada izabranom certifikatu. Ništa nije upisano."
        << "Privatni ključ ne pripada izabranom certifikatu — potpis ne bi bio valjan, pa ništa "
           "nije potpisano."
        << "izdavaču";
    // Before the time-stamp and key rows, whose words its detail may hold.
    QTest::newRow("written file fails its read-back")
        << "PdfSigningError: Provjera potpisa u upravo napisanom fajlu nije uspjela: vremenski "
           "žig potpisa „Potpis1“ (timestamp) ne pokriva vrijednost potpisa. Potpisani fajl nije "
           "sačuvan, a ulazni fajl je ostao nepromijenjen."
        << "Potpisani fajl nije prošao završnu provjeru, pa nije sačuvan; ulazni PDF je "
           "nepromijenjen."
        << "log fajl";
    // The signing engine's refusals of encrypted documents.
    QTest::newRow("permissions forbid signing")
        << "PdfSigningError: Vlasnik dokumenta je dozvolama zaštite zabranio popunjavanje polja "
           "obrasca, pa ni potpisivanje nije dozvoljeno (PDF permissions forbid signing). "
           "Zatraži od izdavača dokument koji dozvoljava potpis."
        << "Dokument je zaštićen dozvolama koje zabranjuju popunjavanje polja i potpisivanje, pa "
           "nije potpisan."
        << "primjerak koji dozvoljava";
    // A missing password and a wrong one share a title, which is why that title names both
    // possibilities. The next case covers the wrong one.
    QTest::newRow("password required")
        << "PdfPasswordError: Dokument je zaštićen lozinkom za otvaranje (PDF password "
           "required); unesite lozinku dokumenta."
        << "Dokument je zaštićen lozinkom za otvaranje, a lozinka nije unesena ili nije tačna."
        << "VELMORA_PDF_PASS";
    QTest::newRow("password incorrect")
        << "PdfPasswordError: Lozinka dokumenta nije tačna (PDF password incorrect); dokument se "
           "ne može otvoriti."
        << "Dokument je zaštićen lozinkom za otvaranje, a lozinka nije unesena ili nije tačna."
        << "VELMORA_PDF_PASS";
    // A cancelled signature must stay apart from row 11, whose code CKR_FUNCTION_FAILED begins
    // with the same words.
    QTest::newRow("signature PIN cancelled")
        << "Pkcs11Error: C_Login (CKU_CONTEXT_SPECIFIC): CKR_FUNCTION_CANCELED (no signature PIN "
           "given)"
        << "Potpis je otkazan — PIN za potpis nije unesen."
        << "PIN za potpis";
  }
  void card_rows() {
    QFETCH(QString, input);
    QFETCH(QString, title);
    QFETCH(QString, advice);
    const QString out = friendly_error(input);
    // The heading and first bullet are part of the prefix, so the title has to end exactly where
    // expected; extra words after it would fail. On failure the whole output is printed.
    QVERIFY2(out.startsWith(title + "\n\nŠta uraditi:\n  • "), qPrintable(out));
    // Only the part before the separator is searched. The input is repeated after it, and a
    // fragment that occurred there would otherwise pass as advice.
    QVERIFY2(out.section("\n\n— — —", 0, 0).contains(advice), qPrintable(out));
    QVERIFY(out.endsWith("\n\n— — —\nTehnički detalj:\n" + input));
  }

  // Near misses: most of these hold one half of a condition that needs two, such as "slot" without
  // "multiple" or "field" without "already". They guard against loosening a condition until it
  // explains errors it does not fit.
  void unchanged_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("empty") << QString();
    QTest::newRow("unknown mode") << QString("ConfigError: Nepoznat izvor ključa: 'pkcs7'");
    QTest::newRow("dll alone") << QString("OSError: C:\\Windows\\System32\\eTPKCS11.dll");
    // The counterpart of "9 http with error". It carries no kind name, since one such as
    // RuntimeError would bring the word "error" into the text.
    QTest::newRow("http alone") << QString("http://127.0.0.1:1/ refused");
    QTest::newRow("error alone") << QString("RuntimeError: an error happened");
    QTest::newRow("field without already") << QString("ConfigError: bad field name");
    QTest::newRow("slot without multiple") << QString("ConfigError: slot 7 is empty");
    QTest::newRow("private key alone") << QString("RuntimeError: private key is fine");
    QTest::newRow("not found without dll") << QString("RuntimeError: file not found");
  }
  void unchanged() {
    QFETCH(QString, input);
    // Without a match the text must come back as it was, with no heading, separator or technical
    // part added.
    QCOMPARE(friendly_error(input), input);
  }

  void detail_keeps_the_case_of_the_input() {
    const QString input = "Pkcs11Error: C_Login: CKR_PIN_LOCKED";
    QVERIFY(
        friendly_error(input).endsWith("\nTehnički detalj:\nPkcs11Error: C_Login: CKR_PIN_LOCKED"));
    // Lower-case input must still find row 3, and its detail must stay lower-case. Together with
    // the check above, this shows that the detail is neither folded nor restored to some standard
    // spelling.
    QCOMPARE(friendly_error(input.toLower()), explained(3, input.toLower()));
  }

  void two_line_title_breaks_inside_the_title() {
    // Splitting at line breaks gives the two title lines at 0 and 1, the blank line at 2 and the
    // heading at 3. With a one-line title the heading would be at 2.
    const QStringList lines =
        friendly_error("Pkcs11Error: C_Sign: CKR_FUNCTION_FAILED").split('\n');
    QCOMPARE(lines.at(0), QString("Kartica je odbila da izvrši potpis (PKCS#11: "
                                  "CKR_FUNCTION_FAILED)."));
    QVERIFY(lines.at(1).startsWith("Čitanje certifikata"));
    QCOMPARE(lines.at(2), QString());
    QCOMPARE(lines.at(3), QString("Šta uraditi:"));
  }

  void layer_phrase_is_the_one_row_1_knows() {
    // The text is built from the constant itself, so rewording PKCS11_LAYER_MISSING without
    // adapting the match for row 1 fails here. The "1 layer missing" case spells its phrase out
    // and would not notice.
    const QString text = QString("Pkcs11Error: ") + PKCS11_LAYER_MISSING;
    QCOMPARE(friendly_error(text), explained(1, text));
  }

  // What an error box shows: the explanation without its technical part, which becomes the
  // box's details as the error text came; no kind name in the box's own text.
  void error_box_texts_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    // Row 9's advice with the heading in front and no technical part. It is kept separate from the
    // title because the two cases using it expect an extra sentence between title and heading.
    const QString tsa_advice =
        "\n\nŠta uraditi:\n  • Provjeri da je TSA URL tačan i dostupan.\n  • Provjeri internet "
        "vezu (B-T/B-LT/B-LTA traže pristup TSA/OCSP/CRL).\n  • Ako ti žig trenutno nije nužan, "
        "koristi nivo B-B.";
    // The kind name gives no hint here, and "PKCS#12" with its hash sign is not the "pkcs12" of
    // the earlier cases. The wording of the message itself has to lead to row 13.
    QTest::newRow("a row: its title and advice")
        << "RuntimeError: Neuspjelo učitavanje PKCS#12 fajla (pogrešna lozinka?)."
        << "Ne mogu učitati PKCS#12 (.p12/.pfx) certifikat.\n\nŠta uraditi:\n  • Provjeri "
           "putanju do fajla.\n  • Provjeri lozinku certifikata.";
    // The waiting time must come from "after 60 s". The same input also says "60001 milliseconds",
    // which must not be the figure shown.
    QTest::newRow("a time-out says how long it waited")
        << "TimestampError: TSA http://127.0.0.1:9/tsa: connection timed out after 60 s "
           "(http://127.0.0.1:9/tsa): Operation timed out after 60001 milliseconds with 0 bytes "
           "received"
        << "Problem s vremenskim žigom (TSA) ili mrežom.\nServer nije odgovorio ni nakon 60 s." +
               tsa_advice;
    // No number of seconds follows "timed out" here, so the box has to name the used-up time
    // budget instead of a waiting time.
    QTest::newRow("a budget already used up")
        << "RevocationError: OCSP http://127.0.0.1:9/: connection timed out "
           "(http://127.0.0.1:9/): the time allowed for the network work of this signing is "
           "used up"
        << "Problem s vremenskim žigom (TSA) ili mrežom.\nIsteklo je vrijeme određeno za mrežni "
           "rad ovog potpisivanja." +
               tsa_advice;
    // This explanation is not among the thirteen in row(). It is pinned here by its full text.
    QTest::newRow("a damaged PDF, in words")
        << "PdfSigningError: unable to find trailer dictionary"
        << "PDF dokument nije moguće pročitati ni potpisati — fajl je vjerovatno oštećen ili "
           "nije ispravan PDF.\n\nŠta uraditi:\n  • Otvori dokument u čitaču PDF-a i sačuvaj ga "
           "kao novi PDF (Fajl → Sačuvaj kao / Štampaj u PDF), pa potpiši tu kopiju.\n  • Ako "
           "ti je dokument poslat, zatraži ga ponovo od pošiljaoca.";
    // Only the leading "ConfigError: " is dropped; the later colon and the quoted value stay.
    QTest::newRow("no row: the message without its kind")
        << "ConfigError: Nepoznat mode certifikata: 'x'"
        << "Nepoznat mode certifikata: 'x'";
    // Colons alone do not make a kind name. Cutting at the first or the last one would lose part
    // of this message.
    QTest::newRow("no row, no kind") << "nešto nije uspjelo: A: b"
                                     << "nešto nije uspjelo: A: b";
    QTest::newRow("empty") << ""
                           << "";
  }
  void error_box_texts() {
    QFETCH(QString, input);
    QFETCH(QString, text);
    const ErrorExplanation shown = explain_error(input);
    QCOMPARE(shown.text, text);
    // This only shows that both functions agree. The checks below look at what the detail
    // contains.
    QCOMPARE(shown.detail, technical_detail(input));
    // The detail says what it is, and carries the message without the kind's name.
    if (!input.isEmpty()) {
      QVERIFY(shown.detail.startsWith("Tehnički opis greške"));
      QVERIFY(shown.detail.endsWith(without_kind_name(input)));
      // The pattern is not tied to the start of the text, so "PdfSigningError:" would be caught
      // through its "SigningError:" part, wherever it stood in the detail.
      QVERIFY(!shown.detail.contains(QRegularExpression("[A-Z][a-z]+Error:")));
    }
  }
};

// Expands to a main() that runs the slots of the class. The .moc file is included after it because
// a class with Q_OBJECT declared in a .cpp file needs its generated code compiled in that same
// file.
QTEST_MAIN(TestFriendlyError)
#include "test_friendly_error.moc"
