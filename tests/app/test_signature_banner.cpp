// The signature bar above the page and the signatures on the page: the bar verifies off the
// window's thread ("Provjeravam potpise…"), turns yellow for a signature under a root that is
// not trusted and green once that root is added, red for a tampered copy, hides for an unsigned
// document, drops the result of a document no longer open; a click on a signature's widget
// opens the details at that signature; the details save the report for people (PDF, read back
// with pdftotext) and the XML report (valid under the ETSI schema).
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "base/widgets.h"
#include "support/fixture.h"
#include "support/report_schema.h"
#include "verification/signature_banner.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

void sign(const std::string& in, const QString& out, const char* p12, double x0, const char* name,
          const std::string& password = {}) {
  pades_core::CertConfig cert{.mode = "pkcs12",
                              .pkcs12_file = fixture(p12),
                              .pkcs12_pass = fixture(std::string(p12) + "_PASS")};
  pades_core::SignConfig config;
  config.pades_level = "B-T";
  config.tsa_url = fixture("TSA_URL");
  config.field_name = name;
  config.visible = true;
  config.on_page = 0;
  config.box = pades_core::PdfBox{x0, 600, x0 + 200, 680};
  config.pdf_password = password;
  pades_core::sign_pdf(in, out.toStdString(), cert, config);
}

// qpdf finds no fault and pdfsig lists the signatures.
void check_outside(const QString& path) {
  QProcess p;
  p.start("qpdf", {"--check", path});
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitCode(), 0);
  p.start("pdfsig", {path});
  QVERIFY(p.waitForFinished(60000));
  QVERIFY(QString::fromUtf8(p.readAll()).contains("Signature #1"));
}

// The mouse resting over `point` of the page, no button pressed.
void hover(PageLabel* page, const QPoint& point) {
  QMouseEvent move(QEvent::MouseMove, point, page->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(page, &move);
}

QString pdf_text(const QString& path) {
  QProcess p;
  p.start("pdftotext", {path, "-"});
  if (!p.waitForFinished(60000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct Window : WindowWithFakes {
  SignatureBanner* bar() const { return w->banner; }
  // Opens `path` and waits for the bar's verdict.
  bool open_and_wait(const QString& path) {
    QSignalSpy verified(w.get(), &Mendrel::signatures_verified);
    w->_load_pdf(path);
    return verified.wait(120000);
  }
};

}  // namespace

class SignatureBannerTest : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;
  QString two_signatures;
  QString tampered;
  QString locked_signed;

 private slots:
  void initTestCase() {
    // Two visible signatures side by side (each B-T, its revocation data fetched from the
    // test environment's responders), and a copy with a byte changed inside the signed range.
    const QString one = tmp.filePath("jedan.pdf");
    sign(velmora_test::data_file("classic.pdf"), one, "P12_ASCII", 40, "Potpis1");
    two_signatures = tmp.filePath("dva_potpisa.pdf");
    sign(one.toStdString(), two_signatures, "P12_EC", 300, "Potpis2");
    check_outside(two_signatures);
    QFile source(two_signatures);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const qsizetype at = bytes.indexOf("/Type");
    QVERIFY(at > 0 && at < 1000);
    bytes.replace(at, 5, "/Tipe");
    tampered = tmp.filePath("izmijenjen.pdf");
    QFile out(tampered);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    // A document that opens only with its password, signed.
    const QString locked = tmp.filePath("zakljucan.pdf");
    QProcess qpdf;
    qpdf.start("qpdf", {"--encrypt", "korisnik", "vlasnik", "256", "--",
                        QString::fromStdString(velmora_test::data_file("classic.pdf")), locked});
    QVERIFY(qpdf.waitForFinished(60000) && qpdf.exitCode() == 0);
    locked_signed = tmp.filePath("zakljucan_potpisan.pdf");
    sign(locked.toStdString(), locked_signed, "P12_ASCII", 40, "Potpis1", "korisnik");
  }

  void init() { QSettings("Velmora", "Velmora").clear(); }

  void yellow_under_an_unknown_root_then_green_once_it_is_added() {
    Window t;
    QSignalSpy verified(t.w.get(), &Mendrel::signatures_verified);
    t.w->_load_pdf(two_signatures);
    // The window goes on while the signatures are verified.
    QVERIFY(t.bar()->working());
    QCOMPARE(t.bar()->text(), QString("Provjeravam potpise…"));
    QVERIFY(t.bar()->isVisibleTo(t.w.get()));
    QVERIFY(verified.wait(120000));
    QCOMPARE(t.bar()->level(), DocumentVerdict::Level::Indeterminate);
    QVERIFY2(t.bar()->text().contains("korijenski certifikat izdavača nije među pouzdanima"),
             qPrintable(t.bar()->text()));
    QVERIFY(t.bar()->isVisibleTo(t.w.get()));

    // Adding the root in the settings panel verifies again.
    t.fake->file_answers.push_back(fx("ROOT_CERT"));
    t.w->findChild<QPushButton*>("btn_trust_settings_add")->click();
    QVERIFY(t.bar()->working());
    QVERIFY(verified.wait(120000));
    QCOMPARE(t.bar()->level(), DocumentVerdict::Level::Valid);
    QCOMPARE(t.bar()->text(), QString("Dokument je potpisan i svi potpisi (2) su ispravni"));
  }

  void red_for_a_tampered_copy() {
    QSettings("Velmora", "Velmora").setValue("trust_files", QStringList{fx("ROOT_CERT")});
    Window t;
    QVERIFY(t.open_and_wait(tampered));
    QCOMPARE(t.bar()->level(), DocumentVerdict::Level::Failed);
    QVERIFY2(t.bar()->text().startsWith("PAŽNJA: "), qPrintable(t.bar()->text()));
    QVERIFY2(t.bar()->text().contains("potpisani sadržaj je izmijenjen"),
             qPrintable(t.bar()->text()));
  }

  void a_password_protected_document_is_verified_with_its_password() {
    QSettings("Velmora", "Velmora").setValue("trust_files", QStringList{fx("ROOT_CERT")});
    Window t;
    t.fake->password_answers = {QString("korisnik")};
    QVERIFY(t.open_and_wait(locked_signed));
    QCOMPARE(t.bar()->level(), DocumentVerdict::Level::Valid);
    QCOMPARE(t.bar()->text(), QString("Dokument je potpisan i svi potpisi (1) su ispravni"));
  }

  void hidden_for_an_unsigned_document_and_a_stale_result_is_dropped() {
    Window t;
    QSignalSpy verified(t.w.get(), &Mendrel::signatures_verified);
    // The signed document's verification is still running when the unsigned one opens.
    t.w->_load_pdf(two_signatures);
    t.w->_load_pdf(QString::fromStdString(velmora_test::data_file("classic.pdf")));
    QVERIFY(verified.wait(120000));
    QTRY_VERIFY_WITH_TIMEOUT(t.w->_banner_threads.empty(), 120000);
    QCoreApplication::processEvents();
    QCOMPARE(verified.count(), 1);
    QVERIFY(!t.bar()->isVisibleTo(t.w.get()));
    QCOMPARE(t.bar()->level(), DocumentVerdict::Level::None);
    QVERIFY(t.w->shown_signatures && t.w->shown_signatures->empty());
  }

  void the_bar_button_opens_the_details() {
    QSettings("Velmora", "Velmora").setValue("trust_files", QStringList{fx("ROOT_CERT")});
    Window t;
    QVERIFY(t.open_and_wait(two_signatures));
    QString title;
    t.fake->on_dialog = [&](QDialog* d) {
      title = d->windowTitle();
      return int(QDialog::Rejected);
    };
    t.w->findChild<QPushButton*>("btn_banner_details")->click();
    QCOMPARE(title, QString("Detalji potpisa"));
  }

  void a_click_on_a_signature_opens_its_details() {
    QSettings("Velmora", "Velmora").setValue("trust_files", QStringList{fx("ROOT_CERT")});
    Window t;
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    QVERIFY(t.open_and_wait(two_signatures));
    const auto spots = t.w->page_label->hotspots();
    QCOMPARE(spots.size(), size_t{2});
    for (int want : {1, 0}) {
      const auto& spot =
          *std::find_if(spots.begin(), spots.end(), [&](const auto& s) { return s.id == want; });
      const QPoint centre = spot.rect.center();
      hover(t.w->page_label, centre);
      QCOMPARE(t.w->page_label->cursor().shape(), Qt::PointingHandCursor);
      const auto& info = t.w->shown_signatures->at(size_t(want));
      QCOMPARE(t.w->page_label->toolTip(),
               QString::fromStdString(info.signer) + QString(" — Potpis je ispravan"));
      QString selected;
      t.fake->on_dialog = [&](QDialog* d) {
        selected = d->findChild<QTextBrowser*>("details_browser")->textCursor().selectedText();
        return int(QDialog::Rejected);
      };
      QTest::mouseClick(t.w->page_label, Qt::LeftButton, {}, centre);
      QCOMPARE(selected, QString("Potpis %1").arg(want + 1));
    }
    // Away from the widgets the page is for drawing again.
    hover(t.w->page_label, QPoint(5, 5));
    QVERIFY(t.w->page_label->cursor().shape() != Qt::PointingHandCursor);
    QVERIFY(t.w->page_label->toolTip().isEmpty());
  }

  void the_details_save_both_reports() {
    struct Case {
      QString file;
      QStringList trusted;
      QStringList say;
    };
    const QList<Case> cases = {
        {two_signatures,
         {fx("ROOT_CERT")},
         {"Dokument je potpisan i svi potpisi (2) su ispravni", "Potpis je ispravan"}},
        {two_signatures, {}, {"Identitet potpisnika nije moguće potvrditi"}},
        {tampered, {fx("ROOT_CERT")}, {"PAŽNJA:", "Potpis nije ispravan"}},
    };
    // The reports go to a folder of their own, which the next save proposes.
    const QString reports = tmp.filePath("izvjestaji");
    QVERIFY(QDir().mkpath(reports));
    int n = 0;
    for (const Case& c : cases) {
      QSettings("Velmora", "Velmora").setValue("trust_files", c.trusted);
      Window t;
      QVERIFY(t.open_and_wait(c.file));
      const QString pdf = reports + QString("/izvjestaj_%1.pdf").arg(n);
      const QString xml = reports + QString("/izvjestaj_%1.xml").arg(n++);
      t.fake->file_answers = {pdf, xml};
      t.fake->on_dialog = [&](QDialog* d) {
        d->findChild<QPushButton*>("btn_save_report")->click();
        d->findChild<QPushButton*>("btn_save_report_xml")->click();
        return int(QDialog::Rejected);
      };
      t.w->show_signature_info();
      const QList<ShownBox> saves = t.fake->of_kind("save_file");
      QCOMPARE(saves.size(), 2);
      const QString first_folder = QFileInfo(saves[0].text).absolutePath();
      QCOMPARE(first_folder, n == 1 ? QFileInfo(c.file).absolutePath() : reports);
      QCOMPARE(QFileInfo(saves[1].text).absolutePath(), reports);
      const QString text = pdf_text(pdf);
      QVERIFY2(text.contains("Izvještaj o provjeri potpisa"), qPrintable(text));
      QVERIFY2(text.contains(QFileInfo(c.file).fileName()), qPrintable(text));
      QVERIFY2(text.contains("SHA-256"), qPrintable(text));
      for (const QString& words : c.say) QVERIFY2(text.contains(words), qPrintable(text));
      QFile report(xml);
      QVERIFY(report.open(QIODevice::ReadOnly));
      const std::string content = report.readAll().toStdString();
      QCOMPARE(QString::fromStdString(velmora_test::report_schema_errors(content)), QString());
      QCOMPARE(velmora_test::report_values(content, "//vr:SignatureValidationReport").size(),
               size_t{2});
    }
  }
};

VELMORA_QTEST_MAIN(SignatureBannerTest)
#include "test_signature_banner.moc"
