// Many documents from the window, offscreen, with the test environment's PKCS#12 key: the
// names of the signed copies never overwrite anything, a series with damaged and
// permission-protected documents signs the others and lists every failure with its
// explanation (and leaves no file for it), and "Prekini" stops after the document under way.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "series/batch_outputs.h"
#include "series/batch_sign_dialog.h"
#include "support/fixture.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }
QString data(const char* name) { return QString::fromStdString(velmora_test::data_file(name)); }

void touch(const QString& path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("zauzeto");
}

QString run(const QStringList& argv, int* code) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(argv.first(), argv.mid(1));
  p.waitForFinished(120000);
  *code = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

// The signed file passes qpdf's check and pdfsig calls its signature valid.
void check_with_outside_tools(const QString& path) {
  int code = -1;
  QString out = run({"qpdf", "--check", path}, &code);
  QVERIFY2(code == 0 && !out.contains("WARNING"), qPrintable(out));
  out = run({"pdfsig", path}, &code);
  QCOMPARE(out.count("Signature Validation: Signature is Valid."), 1);
}

QString read_log(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The window with the PKCS#12 key, level B-B and a rectangle drawn on page 1.
struct Window : WindowWithFakes {
  Window() {
    w->_load_pdf(data("classic.pdf"));
    w->rb_p12->setChecked(true);
    w->ed_p12->setText(fx("P12_ASCII"));
    w->ed_p12_pass->setText(fx("P12_ASCII_PASS"));
    w->cmb_level->setCurrentIndex(0);
    w->on_selection(QRect(100, 200, 201, 61));
  }
  // Opens the batch dialog, lets `drive` work it, then closes it.
  void with_dialog(const std::function<void(BatchSignDialog&)>& drive) {
    bool driven = false;
    w->batch_dialog_hook = [&](BatchSignDialog& dialog) {
      drive(dialog);
      driven = true;
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    };
    w->btn_sign_many->click();
    QVERIFY(driven);
  }
  QString panel() const { return w->log->toPlainText(); }
};

QString verdict(BatchSignDialog& dialog, int row) { return dialog.results()->item(row, 1)->text(); }

}  // namespace

class BatchWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp;

 private slots:
  void outputs_never_overwrite_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("expected");
    const QString a = tmp.filePath("a");
    const QString b = tmp.filePath("b");
    QTest::newRow("beside, free") << QStringList{a + "/ugovor.pdf"} << QString() << QStringList{}
                                  << QStringList{a + "/ugovor_potpisan.pdf"};
    QTest::newRow("beside, taken twice")
        << QStringList{a + "/SCAN.PDF"} << QString()
        << QStringList{a + "/SCAN_potpisan.pdf", a + "/SCAN_potpisan (2).pdf"}
        << QStringList{a + "/SCAN_potpisan (3).pdf"};
    QTest::newRow("folder, same names in the series")
        << QStringList{a + "/racun.pdf", b + "/racun.pdf", b + "/ugovor.pdf"} << tmp.filePath("out")
        << QStringList{tmp.filePath("out") + "/ugovor.pdf"}
        << QStringList{tmp.filePath("out") + "/racun.pdf", tmp.filePath("out") + "/racun (2).pdf",
                       tmp.filePath("out") + "/ugovor (2).pdf"};
  }
  void outputs_never_overwrite() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, folder);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, expected);
    QVERIFY(QDir().mkpath(tmp.filePath("a")) && QDir().mkpath(tmp.filePath("b")) &&
            QDir().mkpath(tmp.filePath("out")));
    for (const QString& path : existing) touch(path);
    QCOMPARE(batch_output_paths(inputs, folder), expected);
    for (const QString& path : existing) QFile::remove(path);
  }

  void series_signs_the_good_ones_and_explains_the_rest() {
    const QString in = tmp.filePath("ulaz");
    const QString out = tmp.filePath("izlaz");
    QVERIFY(QDir().mkpath(in));
    QStringList good;
    for (int i = 1; i <= 4; ++i) {
      good.push_back(in + QStringLiteral("/ugovor-%1.pdf").arg(i));
      QVERIFY(QFile::copy(data(i % 2 ? "classic.pdf" : "xref_stream.pdf"), good.back()));
    }
    touch(in + "/ostecen.pdf");
    QVERIFY(QFile::copy(data("docmdp_p1.pdf"), in + "/zakljucan.pdf"));
    Window t;
    t.with_dialog([&](BatchSignDialog& dialog) {
      dialog.add_files({in});
      QCOMPARE(dialog.files().size(), 6);
      dialog.set_output_folder(out);
      dialog.set_placement(BatchPlacement::LastPage);
      QSignalSpy finished(&dialog, &BatchSignDialog::series_finished);
      QVERIFY(dialog.start());
      QVERIFY(finished.wait(300000));
      const QStringList files = dialog.files();
      for (int row = 0; row < files.size(); ++row) {
        const QString name = QFileInfo(files[row]).fileName();
        const QString signed_copy = out + "/" + name;
        if (name.startsWith("ugovor")) {
          QCOMPARE(verdict(dialog, row), QStringLiteral("✔ potpisan"));
          QCOMPARE(dialog.results()->item(row, 2)->text(), signed_copy);
          check_with_outside_tools(signed_copy);
        } else {
          QVERIFY2(verdict(dialog, row).startsWith("✖ "), qPrintable(verdict(dialog, row)));
          QVERIFY(!QFileInfo::exists(signed_copy));
        }
        // The explanation in words, the library's message after it, never a kind name.
        const QString tip = dialog.results()->item(row, 1)->toolTip();
        if (name == "zakljucan.pdf") QVERIFY2(tip.contains("DocMDP"), qPrintable(tip));
        if (!name.startsWith("ugovor")) {
          QVERIFY2(!tip.contains("Error:") && !verdict(dialog, row).contains("Error"),
                   qPrintable(verdict(dialog, row) + "\n" + tip));
          QVERIFY2(tip.contains("Tehnički opis greške"), qPrintable(tip));
        }
      }
      QCOMPARE(dialog.progress()->value(), 6);
      QCOMPARE(QDir(out).entryList(QDir::Files).size(), 4);
    });
    QVERIFY2(t.panel().contains("Serija: potpisano 4 od 6 dokumenata, s greškom 2, prekinuto 0."),
             qPrintable(t.panel()));
    const QString log = read_log(isolated_env()->log_file());
    QVERIFY(log.contains("Serija: potpisano 4 od 6"));
    QVERIFY(log.contains("GREŠKA pri potpisivanju (" + in + "/ostecen.pdf"));
  }

  void prekini_stops_after_the_document_under_way() {
    const QString out = tmp.filePath("prekinuto");
    Window t;
    t.with_dialog([&](BatchSignDialog& dialog) {
      QStringList inputs;
      const QString in = tmp.filePath("prekid_ulaz");
      QVERIFY(QDir().mkpath(in));
      for (int i = 1; i <= 6; ++i) {
        inputs.push_back(in + QStringLiteral("/dokument-%1.pdf").arg(i));
        QVERIFY(QFile::copy(data("classic.pdf"), inputs.back()));
      }
      dialog.add_files(inputs);
      dialog.set_output_folder(out);
      dialog.set_placement(BatchPlacement::Invisible);
      // "Prekini" as soon as the first document is under way.
      connect(dialog.results(), &QTableWidget::itemChanged, &dialog, [&](QTableWidgetItem* item) {
        if (item->text() == QStringLiteral("potpisuje se…")) dialog.stop();
      });
      QSignalSpy finished(&dialog, &BatchSignDialog::series_finished);
      QVERIFY(dialog.start());
      QVERIFY(finished.wait(300000));
      int signed_count = 0, stopped = 0;
      for (int row = 0; row < 6; ++row) {
        const QString name = QFileInfo(dialog.files()[row]).fileName();
        if (verdict(dialog, row) == QStringLiteral("✔ potpisan")) {
          ++signed_count;
          QVERIFY(QFileInfo::exists(out + "/" + name));
        } else {
          QCOMPARE(verdict(dialog, row), QStringLiteral("prekinuto — nije potpisan"));
          QVERIFY(!QFileInfo::exists(out + "/" + name));
          ++stopped;
        }
      }
      // Only what was under way when "Prekini" came (at most one document per core) was
      // finished: each document waits until the window has seen it begin.
      QVERIFY(signed_count >= 1);
      QVERIFY(signed_count <= QThread::idealThreadCount());
      QCOMPARE(signed_count + stopped, 6);
      // The bar counts what was dealt with, not the documents the stop left alone.
      QCOMPARE(dialog.progress()->value(), signed_count);
      QCOMPARE(dialog.progress()->maximum(), 6);
    });
    // The next series starts with the folder this one went into.
    t.with_dialog([&](BatchSignDialog& dialog) {
      QCOMPARE(dialog.findChild<QLineEdit*>("ed_folder")->text(), out);
      bool into_folder = false;
      for (QRadioButton* choice : dialog.findChildren<QRadioButton*>())
        if (choice->text() == QStringLiteral("U folder:")) into_folder = choice->isChecked();
      QVERIFY(into_folder);
    });
  }
};

VELMORA_QTEST_MAIN(BatchWindowTest)
#include "test_batch_window.moc"
