// The report for people as PDF pages: each signature's block whole on one page (its heading
// never a page's last line), the closing note whole, and a block taller than a page carried on
// over the next without losing a line. Read back page by page with `pdftotext -layout`.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "verification/verification_report_pdf.h"

using pades_core::SignatureInfo;

namespace {

// The pages of a PDF as `pdftotext -layout` lays them out; empty when it cannot be read.
QStringList page_texts(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
  while (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

SignatureInfo record(int n, const QString& explanation) {
  SignatureInfo info;
  info.field = QString("Polje%1").arg(n).toStdString();
  info.signer = QString("Potpisnik Broj%1").arg(n).toStdString();
  info.issuer = "Test CA";
  info.subfilter = "ETSI.CAdES.detached";
  info.when = "05.03.2024. 14:07:09";
  info.when_zone = "UTC+01:00";
  info.has_timestamp = true;
  info.ts_time = "05.03.2024. 13:07:11";
  info.intact = info.signature_valid = true;
  info.modification = "none";
  info.indication = "INDETERMINATE";
  info.sub_indication = "NO_CERTIFICATE_CHAIN_FOUND";
  info.explanation = explanation.toStdString();
  return info;
}

// The page (from 0) that holds `text`, or -1.
int page_of(const QStringList& pages, const QString& text) {
  for (int i = 0; i < pages.size(); ++i)
    if (pages[i].contains(text)) return i;
  return -1;
}

}  // namespace

class ReportPdfTest : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;

  QStringList write(const std::vector<SignatureInfo>& records) {
    ReportContext context;
    context.document_path = tmp.filePath("ugovor.pdf");
    QFile document(context.document_path);
    if (document.open(QIODevice::WriteOnly)) document.write("%PDF-1.7\n");
    document.close();
    const QString out = tmp.filePath("izvjestaj.pdf");
    if (!write_verification_report_pdf(out, context, records)) return {};
    return page_texts(out);
  }

 private slots:
  void blocks_stay_whole_on_their_page() {
    std::vector<SignatureInfo> records;
    for (int n = 1; n <= 9; ++n)
      records.push_back(
          record(n, QString("Korijenski certifikat izdavača nije među pouzdanima; ako vjerujete "
                            "izdavaču, dodajte njegov certifikat u pouzdane. ")
                        .repeated(n % 3 + 1)));
    records.back().facts.document_timestamp = true;
    const QStringList pages = write(records);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    const QRegularExpression heading(
        QStringLiteral("^\\s*(Potpis|Vremenski žig dokumenta) \\d+\\s*$"));
    for (const QString& page : pages) {
      QStringList lines = page.split(QLatin1Char('\n'));
      while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
      QVERIFY(!lines.isEmpty());
      QVERIFY2(!heading.match(lines.last()).hasMatch(), qPrintable(page));
    }
    for (int n = 1; n <= 9; ++n) {
      const QString title = n < 9 ? QString("Potpis %1").arg(n) : "Vremenski žig dokumenta 1";
      const int at = page_of(pages, title);
      QVERIFY2(at >= 0, qPrintable(title));
      // The block's first value, its last row and its ETSI codes stand on its heading's page.
      QCOMPARE(page_of(pages, QString("Potpisnik Broj%1").arg(n)), at);
      QCOMPARE(page_of(pages, QString("Polje%1").arg(n)), at);
      QVERIFY2(pages[at].count("NO_CERTIFICATE_CHAIN_FOUND") >= 1, qPrintable(pages[at]));
    }
    // Both times name their zone.
    QVERIFY(pages[page_of(pages, "Potpis 1")].contains("14:07:09 (UTC+01:00)"));
    QVERIFY(pages[page_of(pages, "Potpis 1")].contains("13:07:11 (UTC)"));
    // The closing note is one sentence, on one page.
    const int note = page_of(pages, "Provjereno:");
    QVERIFY(note >= 0);
    QCOMPARE(page_of(pages, "izmjene dokumenta nakon potpisivanja."), note);
  }

  void a_block_taller_than_a_page_goes_on_over_the_next() {
    QString explanation;
    for (int i = 1; i <= 160; ++i) explanation += QString("Rečenica broj %1 objašnjenja. ").arg(i);
    const QStringList pages = write({record(1, explanation)});
    QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
    const QString all = pages.join(QString());
    const QString flat = QString(all).replace(QRegularExpression("\\s+"), " ");
    for (int i : {1, 80, 160})
      QVERIFY2(flat.contains(QString("Rečenica broj %1 objašnjenja.").arg(i)), qPrintable(flat));
    for (const QString& page : pages) QVERIFY(!page.trimmed().isEmpty());
  }
};

QTEST_MAIN(ReportPdfTest)
#include "test_report_pdf.moc"
