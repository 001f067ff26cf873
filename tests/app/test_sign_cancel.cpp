// Stopping a signing from the window, offscreen, with the test environment's PKCS#12 key and a
// time-stamp authority of the test's own that takes the request and never answers: "Prekini"
// and closing the window both end the wait at once, and nothing is written.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <future>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "signing/sign_worker.h"
#include "support/fixture.h"
#include "support/silent_server.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

// The silent server's wait for a request, run beside the event loop.
struct SilentTsa {
  velmora_test::SilentServer server;
  std::future<bool> request;
  SilentTsa() {
    QVERIFY(server.ok());
    request = std::async(std::launch::async, [this] { return server.wait_for_request(); });
  }
  ~SilentTsa() { server.stop(); }  // the wait ends before the future is destroyed
  QString url() const { return QString::fromStdString(server.url()); }
  bool request_seen() {
    return QTest::qWaitFor(
               [&] {
                 return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
               },
               120000) &&
           request.get();
  }
};

struct Window : WindowWithFakes {
  // A B-T signing with the PKCS#12 key and `tsa`, into `out`; returns when the worker runs.
  void start_signing(const QString& pdf, const QString& tsa, const QString& out) {
    w->_load_pdf(pdf);
    QVERIFY(w->doc);
    w->rb_p12->setChecked(true);
    w->ed_p12->setText(fx("P12_ASCII"));
    w->ed_p12_pass->setText(fx("P12_ASCII_PASS"));
    w->cmb_level->setCurrentIndex(1);
    w->ed_tsa->setText(tsa);
    w->on_selection(QRect(100, 200, 201, 61));
    fake->file_answers.push_back(out);
    w->do_sign();
    QVERIFY(w->worker);
  }
  QStringList panel() const { return w->log->toPlainText().split('\n'); }
};

QString read_log(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

}  // namespace

class SignCancelTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp;
  QString input_;
  QByteArray input_bytes_;

  // The files in a folder of its own for each case: the output or a temporary beside it.
  static QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }

 private slots:
  void initTestCase() {
    input_ = QString::fromStdString(velmora_test::data_file("classic.pdf"));
    QFile in(input_);
    QVERIFY(in.open(QIODevice::ReadOnly));
    input_bytes_ = in.readAll();
  }

  void cancel_button_is_shown_only_while_signing() {
    Window t;
    QVERIFY(t.w->btn_cancel != nullptr);
    QCOMPARE(t.w->btn_cancel->text(), QStringLiteral("Prekini"));
    QCOMPARE(t.w->btn_cancel->parentWidget(), t.w->btn_sign->parentWidget());
    QVERIFY(t.w->btn_cancel->isHidden());
    QVERIFY(!t.w->cancel_signing());  // nothing to stop
    QVERIFY(t.w->findChild<QProgressBar*>("progress_signing")->isHidden());
  }

  void prekini_stops_a_signing_held_by_the_tsa() {
    SilentTsa tsa;
    const QString dir = tmp.filePath("prekini");
    QVERIFY(QDir().mkpath(dir));
    const QString out = dir + "/potpisan.pdf";
    Window t;
    t.start_signing(input_, tsa.url(), out);
    QVERIFY(!t.w->btn_cancel->isHidden());
    QVERIFY(t.w->btn_cancel->isEnabled());
    QVERIFY(!t.w->btn_sign->isEnabled());
    // A sign of life while the servers are waited for.
    auto* busy = t.w->findChild<QProgressBar*>("progress_signing");
    QVERIFY(!busy->isHidden());
    QVERIFY2(t.w->statusBar()->currentMessage().startsWith("Potpisivanje u toku"),
             qPrintable(t.w->statusBar()->currentMessage()));

    // The key has signed and the worker waits for the time-stamp authority.
    QVERIFY(tsa.request_seen());
    QVERIFY(t.w->worker->isRunning());
    t.w->btn_cancel->click();
    QVERIFY(!t.w->btn_cancel->isEnabled());
    QVERIFY(t.panel().contains("Prekidam potpisivanje…"));

    // The worker reports back (the server still never answers).
    QVERIFY(QTest::qWaitFor([&] { return t.w->btn_sign->isEnabled(); }, 120000));
    QVERIFY(t.w->worker->wait(120000));
    QVERIFY(t.panel().contains("✖ Potpisivanje je prekinuto — potpisani fajl nije napravljen."));
    QVERIFY(t.w->btn_cancel->isHidden());
    QVERIFY(busy->isHidden());
    QVERIFY(t.w->statusBar()->currentMessage().isEmpty());
    QVERIFY(!t.w->cancel_signing());
    // No error box, and nothing written: neither the output nor a temporary beside it.
    QVERIFY(t.fake->of_kind("critical").isEmpty());
    QVERIFY(t.fake->of_kind("choose").isEmpty());
    QCOMPARE(files_in(dir), QStringList());
    QFile in(input_);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), input_bytes_);
    QVERIFY(read_log(isolated_env()->log_file())
                .contains("Potpisivanje prekinuto na zahtjev korisnika."));
  }

  void closing_the_window_stops_a_signing_held_by_the_tsa() {
    SilentTsa tsa;
    const QString dir = tmp.filePath("zatvoren");
    QVERIFY(QDir().mkpath(dir));
    const QString log_before = read_log(isolated_env()->log_file());
    {
      Window t;
      t.start_signing(input_, tsa.url(), dir + "/potpisan.pdf");
      QVERIFY(tsa.request_seen());
      t.w->close();
    }  // the window goes while the worker waits for the server, which never answers
    QCOMPARE(files_in(dir), QStringList());
    // Stopped, not timed out: the worker's own line says it was asked to stop.
    const QString added = read_log(isolated_env()->log_file()).mid(log_before.size());
    QVERIFY2(added.contains("Potpisivanje prekinuto zatvaranjem prozora."), qPrintable(added));
    QVERIFY2(added.contains("Potpisivanje prekinuto na zahtjev korisnika."), qPrintable(added));
  }
};

VELMORA_QTEST_MAIN(SignCancelTest)
#include "test_sign_cancel.moc"
