#include "signature_details_html.h"

#include <QFileInfo>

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

QString section(const pades_core::SignatureInfo& sig, int number) {
  QString rows;
  row(rows, QStringLiteral("Vlasnik (CN)"), s(sig.signer));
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
  row(rows, QStringLiteral("Vrijeme potpisa"),
      sig.when.empty() ? QStringLiteral("(nije navedeno)") : s(sig.when));
  if (sig.has_timestamp) {
    row(rows, QStringLiteral("Vremenski žig (TSA)"),
        sig.ts_time.empty() ? QStringLiteral("da (kvalifikovano vrijeme)") : s(sig.ts_time));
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
  if (sig.covers_whole_doc.has_value())
    row(rows, QStringLiteral("Obuhvat"),
        *sig.covers_whole_doc ? QStringLiteral("potpis pokriva cijeli dokument (te revizije)")
                              : QStringLiteral("PAŽNJA: potpis ne pokriva cijeli dokument"));
  return QStringLiteral("<h3>Potpis %1</h3><table>").arg(number) + rows +
         QStringLiteral("</table>");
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
      html += head + QStringLiteral("Broj potpisa: %1</span></p>").arg(signatures->size());
      int number = 1;
      for (const auto& sig : *signatures) html += section(sig, number++);
    }
  }
  html += QStringLiteral(
      "<p class='k' style='margin-top:14px'>Napomena: ovo je prikaz sadržaja potpisa.</p>");
  return html;
}
