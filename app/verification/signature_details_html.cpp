#include "verification/signature_details_html.h"

#include <QFileInfo>

#include "pades_core/record_words.h"

namespace {

const char* const kStyle =
    "<style>body{font-family:'Segoe UI',sans-serif;font-size:9.5pt;color:#3A2A2A}"
    "h3{color:#8A2A2A;margin:14px 0 4px 0}td{padding:2px 8px 2px 0;vertical-align:top}"
    ".k{color:#7A5A5A;white-space:nowrap}hr{border:0;border-top:1px solid #E0B0B0}</style>";
const char* const kSeparator = "<tr><td colspan='2'><hr></td></tr>";

QString s(const std::string& text) { return QString::fromStdString(text); }

// A value row, added only when the value is not empty; the label is our own markup.
void row(QString& html, const QString& label, const QString& value) {
  if (value.isEmpty()) return;
  html += QStringLiteral("<tr><td class='k'>") + label + QStringLiteral("</td><td>") + esc(value) +
          QStringLiteral("</td></tr>");
}

QString name_part(const pades_core::SignatureInfo& sig, const char* key) {
  for (const auto& [name, value] : sig.signer_full)
    if (name == key) return s(value);
  return {};
}

// The headline of a verified signature in its colour, with the explanation under it.
QString headline(const pades_core::SignatureInfo& sig) {
  const QString text = s(pades_core::verdict_headline(sig));
  if (text.isEmpty()) return {};
  const char* colour = sig.indication == "TOTAL-PASSED"    ? "#1E7B34"
                       : sig.indication == "INDETERMINATE" ? "#9A6200"
                       : sig.modification == "disallowed" && sig.intact && sig.signature_valid
                           ? "#C25400"
                           : "#B3001B";
  return QStringLiteral("<tr><td colspan='2' style='color:%1;padding-bottom:6px'><b>").arg(colour) +
         esc(text) + QStringLiteral("</b><br>") + esc(s(sig.explanation)) +
         QStringLiteral("</td></tr>");
}

// What each check found, for a verified signature.
QString verification_rows(const pades_core::SignatureInfo& sig) {
  if (sig.indication.empty()) return {};
  QString rows = kSeparator;
  // The verdict in words; the standard's codes under it, smaller, for whoever needs them.
  rows += QStringLiteral("<tr><td class='k'>Ocjena</td><td>") +
          esc(s(pades_core::verdict_headline(sig))) +
          QStringLiteral("<br><small style='color:#7A5A5A'>") +
          esc(s(sig.indication + (sig.sub_indication.empty() ? "" : " / " + sig.sub_indication))) +
          QStringLiteral("</small></td></tr>");
  row(rows, QStringLiteral("Integritet"),
      sig.intact ? QStringLiteral("potpisani sadržaj nije mijenjan")
                 : QStringLiteral("PAŽNJA: potpisani sadržaj je izmijenjen"));
  row(rows, QStringLiteral("Vrijednost potpisa"),
      sig.signature_valid ? QStringLiteral("ispravna") : QStringLiteral("NIJE ispravna"));
  row(rows, QStringLiteral("Izmjene nakon potpisivanja"),
      sig.modification == "none"      ? QStringLiteral("nema")
      : sig.modification == "allowed" ? QStringLiteral("samo dozvoljene (potpisi, žigovi, "
                                                       "podaci za provjeru)")
                                      : QStringLiteral("NEDOZVOLJENE"));
  row(rows, QStringLiteral("Nedozvoljena izmjena"), s(sig.modification_detail));
  row(rows, QStringLiteral("Lanac certifikata"),
      sig.trusted ? QStringLiteral("vodi do pouzdanog korijenskog certifikata")
                  : QStringLiteral("ne vodi do pouzdanog korijenskog certifikata"));
  row(rows, QStringLiteral("Opoziv certifikata"),
      sig.revocation == "good"      ? QStringLiteral("nije opozvan")
      : sig.revocation == "revoked" ? QStringLiteral("OPOZVAN")
                                    : QStringLiteral("nepoznato (nema podataka OCSP/CRL)"));
  return rows;
}

// The section of record `index`, under an anchor ("zapis-<index>") that the dialog scrolls to.
QString section(const std::vector<pades_core::SignatureInfo>& records, std::size_t index) {
  const pades_core::SignatureInfo& sig = records[index];
  const bool timestamp = pades_core::is_document_timestamp(sig);
  QString rows = headline(sig);
  row(rows, timestamp ? QStringLiteral("Izdavač vremenskog žiga") : QStringLiteral("Vlasnik (CN)"),
      s(sig.signer));
  row(rows, QStringLiteral("Organizacija"), name_part(sig, "organization_name"));
  row(rows, QStringLiteral("Država"), name_part(sig, "country_name"));
  row(rows, QStringLiteral("Serijski br. u imenu"), name_part(sig, "serial_number"));
  row(rows, QStringLiteral("Izdavač certifikata"), s(sig.issuer));
  row(rows, QStringLiteral("Serijski broj cert."), s(sig.serial));
  if (!sig.valid_from.empty() || !sig.valid_to.empty())
    row(rows, QStringLiteral("Certifikat važi"),
        QStringLiteral("od ") + s(sig.valid_from) + QStringLiteral("  do  ") + s(sig.valid_to));
  row(rows, QStringLiteral("Ključ"), s(sig.algo));
  rows += kSeparator;
  row(rows, timestamp ? QStringLiteral("Vrijeme žiga") : QStringLiteral("Vrijeme potpisa"),
      sig.when.empty() ? QStringLiteral("(nije navedeno)")
                       : s(pades_core::signing_time_with_zone(sig)));
  if (timestamp) {
    // The record is itself the time-stamp: no time-stamp of its own to report.
  } else if (sig.has_timestamp) {
    row(rows, QStringLiteral("Vremenski žig (TSA)"),
        sig.timestamp_valid == std::optional(false)
            ? QStringLiteral("PAŽNJA: vremenski žig nije ispravan") +
                  (sig.timestamp_detail.empty() ? QString()
                                                : QStringLiteral(" — ") + s(sig.timestamp_detail))
        : sig.ts_time.empty() ? QStringLiteral("da (kvalifikovano vrijeme)")
                              : s(pades_core::timestamp_time_with_zone(sig)));
  } else {
    rows += QStringLiteral(
        "<tr><td class='k'>Vremenski žig (TSA)</td><td>nema &mdash; vrijeme je sa računara "
        "potpisnika (nivo B-B)</td></tr>");
  }
  row(rows, QStringLiteral("Razlog"), s(sig.reason));
  row(rows, QStringLiteral("Lokacija"), s(sig.location));
  row(rows, QStringLiteral("Kontakt"), s(sig.contact));
  rows += kSeparator;
  row(rows, QStringLiteral("Polje potpisa"), s(sig.field));
  row(rows, QStringLiteral("Format"), s(sig.subfilter));
  // What the byte ranges cover; whether the signed bytes are intact is the "Integritet" row.
  row(rows, QStringLiteral("Obuhvat"), s(pades_core::coverage_line(sig)));
  rows += verification_rows(sig);
  return QStringLiteral("<h3><a name='zapis-%1'></a>%2</h3><table>")
             .arg(index)
             .arg(esc(s(pades_core::record_title(records, index)))) +
         rows + QStringLiteral("</table>");
}

}  // namespace

QString esc(const QString& value) {
  QString out = value;
  out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  return out;
}

QString signature_details_html(
    const std::optional<QString>& path,
    const std::optional<std::vector<pades_core::SignatureInfo>>& signatures) {
  QString html = kStyle;
  if (!path) {
    html += QStringLiteral(
        "<p class='k'>Nije otvoren nijedan PDF &mdash; dolje možete podesiti šta će pisati u "
        "pečatu.</p>");
  } else {
    const QString head = QStringLiteral("<p><b>") + esc(QFileInfo(*path).fileName()) +
                         QStringLiteral("</b><br><span class='k'>");
    if (!signatures) {
      html += head +
              QStringLiteral("Ne mogu pročitati podatke o potpisima iz ovog dokumenta.</span></p>");
    } else if (signatures->empty()) {
      html += head + QStringLiteral("Dokument nije elektronski potpisan.</span></p>");
    } else {
      html += head + QStringLiteral("Sadrži: %1</span></p>")
                         .arg(s(pades_core::record_count_words(*signatures)));
      for (std::size_t i = 0; i < signatures->size(); ++i) html += section(*signatures, i);
    }
  }
  // Only signatures get a closing note (a document without them has its plain sentence above);
  // once verified, it says what was checked. It wraps with the dialog's width.
  if (!path || !signatures || signatures->empty()) return html;
  bool verified = false;
  for (const auto& sig : *signatures) verified = verified || !sig.indication.empty();
  html += verified ? QStringLiteral(
                         "<p style='color:#7A5A5A;margin-top:14px'>Napomena: provjereni su "
                         "integritet potpisanog sadržaja, vrijednost potpisa, izmjene nakon "
                         "potpisivanja, vremenski žig, lanac certifikata do pouzdanih korijenskih "
                         "certifikata (sistemskih i onih dodatih u podešavanjima) i opoziv "
                         "certifikata (OCSP/CRL iz dokumenta, pa sa mreže).</p>")
                   : QStringLiteral(
                         "<p style='color:#7A5A5A;margin-top:14px'>Napomena: ovo je prikaz "
                         "sadržaja potpisa.</p>");
  return html;
}
