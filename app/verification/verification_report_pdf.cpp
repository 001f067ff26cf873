#include "verification/verification_report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimeZone>
#include <algorithm>

#include "verification/document_verdict.h"
#include "verification/signature_details_html.h"

#include "pades_core/record_words.h"

namespace {

QString utf8(const std::string& text) { return QString::fromStdString(text); }

const char kStyle[] =
    "<style>body{font-family:'DejaVu Sans',sans-serif;font-size:9pt;color:#222}"
    "h2{color:#8A2A2A}h3{color:#8A2A2A;margin:12px 0 2px 0}"
    "td{padding:1px 8px 1px 0;vertical-align:top}.k{color:#666}</style>";

// Reads the document in pieces: a report for a large file needs no copy of it in memory.
QString file_sha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(fajl se ne može pročitati)");
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return QStringLiteral("(fajl se ne može pročitati)");
  return QString::fromLatin1(hash.result().toHex().toUpper());
}

QString local_time(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("dd.MM.yyyy. HH:mm:ss"));
}

const char* colour_of(const pades_core::SignatureInfo& info) {
  if (info.indication == "TOTAL-PASSED") return "#1E7A14";
  if (info.indication == "TOTAL-FAILED") return "#B01818";
  return "#9A6A00";
}

const char* colour_of(DocumentVerdict::Level level) {
  switch (level) {
    case DocumentVerdict::Level::Valid:
      return "#1E7A14";
    case DocumentVerdict::Level::Failed:
      return "#B01818";
    default:
      return "#9A6A00";
  }
}

QString source_words(pades_core::ObjectSource source) {
  switch (source) {
    case pades_core::ObjectSource::Document:
      return QStringLiteral("iz dokumenta (DSS)");
    case pades_core::ObjectSource::Signature:
      return QStringLiteral("iz potpisa");
    case pades_core::ObjectSource::Fetched:
      return QStringLiteral("preuzet sa mreže");
    case pades_core::ObjectSource::TrustStore:
      break;
  }
  return QStringLiteral("iz pouzdanih certifikata");
}

// Where the revocation data came from: "OCSP odgovor iz dokumenta (DSS)", ...
QString revocation_sources(const pades_core::SignatureInfo& info) {
  QStringList out;
  for (const auto& object : info.facts.objects) {
    if (object.kind == pades_core::ObjectKind::OcspResponse)
      out << QStringLiteral("OCSP odgovor ") + source_words(object.source);
    else if (object.kind == pades_core::ObjectKind::Crl)
      out << QStringLiteral("CRL ") + source_words(object.source);
  }
  out.removeDuplicates();
  return out.join(QStringLiteral(", "));
}

QString row(const QString& label, const QString& value) {
  if (value.isEmpty()) return {};
  return QStringLiteral("<tr><td class='k'>%1</td><td>%2</td></tr>").arg(label, esc(value));
}

QString signature_section(const std::vector<pades_core::SignatureInfo>& records,
                          std::size_t index) {
  const pades_core::SignatureInfo& info = records[index];
  QString rows;
  rows += row(utf8(pades_core::record_author_label(info)), utf8(info.signer));
  rows += row(QStringLiteral("Izdavač certifikata"), utf8(info.issuer));
  rows += row(QStringLiteral("Serijski broj cert."), utf8(info.serial));
  rows += row(QStringLiteral("Polje potpisa"), utf8(info.field));
  rows += row(QStringLiteral("Vrijeme potpisa"),
              info.when.empty() ? QStringLiteral("(nije navedeno)")
                                : utf8(pades_core::signing_time_with_zone(info)));
  rows += row(QStringLiteral("Vremenski žig (TSA)"),
              !info.has_timestamp                                  ? QStringLiteral("nema")
              : info.timestamp_valid == std::optional<bool>(false) ? QStringLiteral("nije ispravan")
              : info.ts_time.empty()                               ? QStringLiteral("da")
                                     : utf8(pades_core::timestamp_time_with_zone(info)));
  rows += row(QStringLiteral("Integritet"),
              info.intact ? QStringLiteral("potpisani sadržaj nije mijenjan")
                          : QStringLiteral("potpisani sadržaj je izmijenjen"));
  rows += row(QStringLiteral("Vrijednost potpisa"),
              info.signature_valid ? QStringLiteral("ispravna") : QStringLiteral("nije ispravna"));
  rows += row(QStringLiteral("Lanac certifikata"),
              info.trusted ? QStringLiteral("vodi do pouzdanog korijenskog certifikata")
                           : QStringLiteral("ne vodi do pouzdanog korijenskog certifikata"));
  const QString sources = revocation_sources(info);
  rows += row(QStringLiteral("Opoziv certifikata"),
              (info.revocation == "good"      ? QStringLiteral("nije opozvan")
               : info.revocation == "revoked" ? QStringLiteral("opozvan")
                                              : QStringLiteral("nepoznato")) +
                  (sources.isEmpty() ? QString() : QStringLiteral(" (") + sources + ')'));
  rows += row(QStringLiteral("Izmjene nakon potpisivanja"),
              info.modification == "none"      ? QStringLiteral("nema")
              : info.modification == "allowed" ? QStringLiteral("samo dozvoljene")
                                               : QStringLiteral("nedozvoljene"));
  // The verdict in words; the standard's codes under it, smaller.
  rows +=
      QStringLiteral("<tr><td class='k'>Ocjena</td><td>%1<br><small>%2 (ETSI)</small></td></tr>")
          .arg(esc(utf8(pades_core::verdict_headline(info))),
               esc(utf8(info.indication) +
                   (info.sub_indication.empty() ? QString() : " / " + utf8(info.sub_indication))));
  return QStringLiteral("<h3>%1</h3><p style='color:%2'><b>%3</b><br>%4</p><table>%5</table>")
      .arg(esc(utf8(pades_core::record_title(records, index))), QLatin1String(colour_of(info)),
           esc(utf8(pades_core::verdict_headline(info))), esc(utf8(info.explanation)), rows);
}

// The bottoms of the block's text lines, in the document's coordinates, ascending: the only
// places where a block taller than a page may be cut without cutting through a line.
std::vector<qreal> line_bottoms(const QTextDocument& text) {
  std::vector<qreal> bottoms;
  for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    if (layout == nullptr) continue;
    const qreal top = text.documentLayout()->blockBoundingRect(block).top();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      bottoms.push_back(top + line.y() + line.height());
    }
  }
  std::sort(bottoms.begin(), bottoms.end());
  return bottoms;
}

// Paints `text` from height `y` of the current page and returns where the next block starts.
// A block taller than what is left of the page goes on over further pages, cut between lines.
qreal paint_block(QPainter& painter, QPdfWriter& writer, QTextDocument& text, const QSizeF& page,
                  qreal y) {
  const qreal height = text.size().height();
  const std::vector<qreal> bottoms = line_bottoms(text);
  qreal from = 0;  // the part of the block already painted
  while (true) {
    qreal to = height;
    if (y + height - from > page.height()) {
      // The last line bottom that still fits; at least one line, so the loop always moves on.
      const auto fits = std::upper_bound(bottoms.begin(), bottoms.end(), from + page.height() - y);
      to = fits != bottoms.begin() && *(fits - 1) > from ? *(fits - 1) : from + page.height() - y;
    }
    painter.save();
    painter.translate(0, y - from);
    text.drawContents(&painter, QRectF(0, from, page.width(), to - from));
    painter.restore();
    if (to >= height) return y + (height - from);
    writer.newPage();
    y = 0;
    from = to;
  }
}

}  // namespace

QStringList verification_report_blocks(const ReportContext& context,
                                       const std::vector<pades_core::SignatureInfo>& signatures) {
  QStringList roots;
  if (context.system_trust) roots << QStringLiteral("sistemski pouzdani certifikati");
  for (const QString& file : context.trust_files) roots << QFileInfo(file).fileName();
  const std::int64_t verified = signatures.empty() ? QDateTime::currentSecsSinceEpoch()
                                                   : signatures.front().facts.validation_time;
  const DocumentVerdict verdict = document_verdict(signatures);
  QString head = QStringLiteral("<h2>Izvještaj o provjeri potpisa</h2><table>");
  head += row(QStringLiteral("Dokument"), QFileInfo(context.document_path).fileName());
  head += row(QStringLiteral("SHA-256"), file_sha256(context.document_path));
  head += row(QStringLiteral("Vrijeme provjere"), local_time(verified));
  head += row(QStringLiteral("Pouzdani korijenski certifikati"),
              roots.isEmpty() ? QStringLiteral("nijedan") : roots.join(QStringLiteral(", ")));
  head += row(QStringLiteral("Sadrži"), signatures.empty()
                                            ? QStringLiteral("nijedan potpis")
                                            : utf8(pades_core::record_count_words(signatures)));
  head += QStringLiteral("</table>");
  if (verdict.level != DocumentVerdict::Level::None)
    head += QStringLiteral("<p style='color:%1'><b>%2</b></p>")
                .arg(QLatin1String(colour_of(verdict.level)), esc(verdict.text));
  else
    head += QStringLiteral("<p><b>Dokument nije elektronski potpisan.</b></p>");
  QStringList blocks{head};
  for (size_t i = 0; i < signatures.size(); ++i) blocks << signature_section(signatures, i);
  blocks << QStringLiteral(
      "<p class='k'>Provjereno: integritet potpisanog sadržaja, vrijednost potpisa, vremenski "
      "žig, lanac certifikata do pouzdanog korijenskog certifikata, opoziv certifikata i "
      "izmjene dokumenta nakon potpisivanja.</p>");
  return blocks;
}

QString verification_report_html(const ReportContext& context,
                                 const std::vector<pades_core::SignatureInfo>& signatures) {
  return QLatin1String(kStyle) + verification_report_blocks(context, signatures).join(QString());
}

bool write_verification_report_pdf(const QString& path, const ReportContext& context,
                                   const std::vector<pades_core::SignatureInfo>& signatures) {
  {
    // The file is complete once the writer and its painter are gone.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Izvještaj o provjeri potpisa"));
    writer.setCreator(QStringLiteral("Velmora"));
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    const QSizeF page = writer.pageLayout().paintRectPixels(writer.resolution()).size();
    qreal y = 0;  // where the next block starts on the current page
    for (const QString& block : verification_report_blocks(context, signatures)) {
      QTextDocument text;
      text.documentLayout()->setPaintDevice(&writer);
      text.setHtml(QLatin1String(kStyle) + block);
      text.setTextWidth(page.width());
      // A block that does not fit under what the page holds starts the next page.
      if (y > 0 && y + text.size().height() > page.height()) {
        writer.newPage();
        y = 0;
      }
      y = paint_block(painter, writer, text, page, y);
    }
  }
  QFile written(path);
  return written.exists() && written.size() > 0;
}
