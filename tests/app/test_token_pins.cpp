// The window with what real cards do, on the fixture's SoftHSM2 tokens reached through the
// forwarding module that counts C_Login calls and adds the flags SoftHSM2 never sets: the key
// is opened (one login) before the save dialog and the signing uses it without a second login,
// a wrong PIN is sent once and never again, a blocked PIN is never tried, the last try only
// after the user confirms it, a PIN-pad reader gets no PIN and leaves the window free while it
// waits, a key that demands its own PIN gets the "PIN za potpis" dialog, and a key that is not
// the certificate's writes nothing.
// The PKCS#11 layer's headers come before Qt's, whose `slots` keyword is a macro.
#include "pkcs11/session.h"
#include "support/token_sessions.h"

#include <dlfcn.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <thread>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "base/log.h"
#include "base/widgets.h"
#include "pkcs11/cryptoki.h"
#include "series/batch_sign_dialog.h"
#include "support/fixture.h"
#include "window/mendrel.h"

namespace {

QString fx(const char* key) { return QString::fromStdString(velmora_test::fixture(key)); }

QString forwarding_module() { return QString::fromLocal8Bit(qgetenv("VELMORA_FORWARDING_MODULE")); }

// The signed file passes qpdf's check and pdfsig calls its one signature valid.
void check_with_outside_tools(const QString& path) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("qpdf", {"--check", path});
  QVERIFY(p.waitForFinished(120000));
  QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAll())));
  p.start("pdfsig", {path});
  QVERIFY(p.waitForFinished(120000));
  QCOMPARE(QString::fromUtf8(p.readAll()).count("Signature Validation: Signature is Valid."), 1);
}

// The forwarding module's hold: the next C_Sign (1) or C_Login (2) waits inside
// the module until it is let go.
struct ModuleHold {
  void* handle = nullptr;
  void (*hold)(int) = nullptr;
  void (*wait_until_held)() = nullptr;
  ModuleHold() {
    handle = dlopen(forwarding_module().toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    hold = reinterpret_cast<void (*)(int)>(dlsym(handle, "velmora_forward_hold"));
    wait_until_held =
        reinterpret_cast<void (*)()>(dlsym(handle, "velmora_forward_wait_until_held"));
  }
  ~ModuleHold() {
    if (hold) hold(0);
    if (handle) dlclose(handle);
  }
  bool ready() const { return hold && wait_until_held; }
};

// Leaves the running signing's first call to the window (its request for the signature PIN:
// nothing else reaches the window from the worker before the key has signed) undelivered.
class UnansweredPinRequest : public QObject {
 public:
  explicit UnansweredPinRequest(Mendrel& w) : w_(w) { w_.installEventFilter(this); }
  ~UnansweredPinRequest() override = default;
  bool held = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (held || watched != &w_ || event->type() != QEvent::MetaCall || !w_.worker) return false;
    held = true;
    return true;
  }

 private:
  Mendrel& w_;
};

}  // namespace

class TestTokenPins : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString log_;

  // C_Login calls so far, one "login USER_TYPE PIN_LENGTH" line each.
  QStringList logins() const {
    QFile f(log_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // A window on the forwarding module with the token labelled `label_key` chosen, its
  // certificates listed without a PIN (the PIN dialog cancelled), a document open and a
  // rectangle drawn.
  TestWindow ready(const char* label_key) {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.rb_p11->setChecked(true);
    w.cmb_preset->setCurrentText("Drugo / ručno (Browse...)");
    w.ed_lib->setText(forwarding_module());
    w.load_slots();
    for (int i = 0; i < w.cmb_slot->count(); ++i)
      if (w.cmb_slot->itemText(i).endsWith(" — " + fx(label_key))) w.cmb_slot->setCurrentIndex(i);
    win.dialogs->password_answers.push_back(std::nullopt);
    w.check_token();
    w._load_pdf(QString::fromStdString(velmora_test::data_file("classic.pdf")));
    w.cmb_level->setCurrentIndex(0);
    w.on_selection(QRect(100, 200, 201, 61));
    win.dialogs->shown.clear();
    return win;
  }

  bool finished(Mendrel& w) {
    return QTest::qWaitFor([&] { return w.btn_sign->isEnabled(); }, 120000);
  }

  // Sessions of this program on the token labelled by `label_key`, and whether a session
  // without a PIN sees its private keys (only while the program is logged in).
  long sessions(const char* label_key) const {
    const std::string module = forwarding_module().toStdString();
    return velmora_test::open_session_count(
        module, velmora_test::slot_of(module, velmora_test::fixture(label_key)));
  }
  bool logged_in(const char* label_key) const {
    auto probe = pades_core::pkcs11::Session::open(forwarding_module().toStdString(), std::nullopt,
                                                   velmora_test::fixture(label_key), "");
    return !probe->find_objects(CKO_PRIVATE_KEY).empty();
  }

 private slots:
  void init() {
    QVERIFY2(QFileInfo::exists(forwarding_module()), "the forwarding module is not built");
    qputenv("VELMORA_FORWARD_MODULE", fx("SOFTHSM_MODULE").toLocal8Bit());
    log_ = tmp_.filePath(QString("logins-%1.txt").arg(QTest::currentTestFunction()));
    qputenv("VELMORA_FORWARD_LOG", log_.toLocal8Bit());
    qunsetenv("VELMORA_FORWARD_FLAGS");
    qunsetenv("VELMORA_FORWARD_PINPAD");
  }
  void cleanup() {
    qunsetenv("VELMORA_FORWARD_FLAGS");
    qunsetenv("VELMORA_FORWARD_PINPAD");
  }

  void wrong_pin_is_sent_once_and_never_again() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    QVERIFY(w.cmb_cert->count() > 0);
    const QString out = tmp_.filePath("pogresan.pdf");
    w.ed_pin->setText("00000000");
    win.dialogs->file_answers.push_back(out);
    w.do_sign();
    QVERIFY(finished(w));
    QCOMPARE(logins(), QStringList({"login 1 8"}));
    QVERIFY(w.ed_pin->text().isEmpty());
    // Reported before the user is asked where to save.
    QVERIFY(win.dialogs->of_kind("save_file").isEmpty());
    QVERIFY(!w.worker);
    const auto crit = win.dialogs->of_kind("critical");
    QCOMPARE(crit.size(), 1);
    QVERIFY2(crit[0].text.startsWith("PIN nije tačan."), qPrintable(crit[0].text));
    // The tries left, as SoftHSM2's flags tell after a failure, as the last advice line; the
    // PKCS#11 layer's words only in the details.
    QVERIFY2(crit[0].text.endsWith("\n  • Token javlja da je preostalo malo pokušaja PIN-a."),
             qPrintable(crit[0].text));
    QVERIFY2(crit[0].detail.startsWith(
                 "Tehnički opis greške, kako ga je dala programska biblioteka (za podršku):\n") &&
                 !crit[0].detail.contains("Pkcs11Error") &&
                 crit[0].detail.contains("CKR_PIN_INCORRECT") &&
                 !crit[0].text.contains("Pkcs11Error"),
             qPrintable(crit[0].detail));
    QVERIFY(!QFileInfo::exists(out));

    // Sign twice more and check the token: each time the PIN is asked for anew (cancelled
    // here), and nothing reaches the token.
    for (int press = 0; press < 2; ++press) {
      win.dialogs->password_answers.push_back(std::nullopt);
      win.dialogs->file_answers.push_back(out);  // would let a kept PIN go on to the token
      w.do_sign();
      QVERIFY(finished(w));
    }
    win.dialogs->password_answers.push_back(std::nullopt);
    w.check_token();
    QCOMPARE(logins(), QStringList({"login 1 8"}));
    const auto asked = win.dialogs->of_kind("password");
    QCOMPARE(asked.size(), 3);
    QVERIFY2(asked[0].text.contains("preostalo je malo pokušaja"), qPrintable(asked[0].text));

    // The right PIN then signs, and clears the token's warning.
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    win.dialogs->file_answers.push_back(out);
    win.dialogs->choose_answers.push_back(3);
    w.do_sign();
    QVERIFY(finished(w));
    check_with_outside_tools(out);
    QCOMPARE(logins().size(), 2);
  }

  void wrong_pin_in_the_token_check_empties_the_field() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText("12");  // too short for the token
    w.check_token();
    QCOMPARE(logins().size(), 1);
    QVERIFY(w.ed_pin->text().isEmpty());
    win.dialogs->password_answers.push_back(std::nullopt);
    w.check_token();
    QCOMPARE(logins().size(), 1);
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));  // a good login ends the token's warning
    w.check_token();
  }

  void blocked_pin_is_never_tried() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    qputenv("VELMORA_FORWARD_FLAGS", QByteArray::number(qulonglong(CKF_USER_PIN_LOCKED)));
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    w.do_sign();
    QVERIFY(logins().isEmpty());
    QCOMPARE(win.dialogs->shown.size(), 1);
    QCOMPARE(win.dialogs->shown[0].title, QString("Token"));
    QVERIFY2(win.dialogs->shown[0].text.startsWith("PIN je blokiran"),
             qPrintable(win.dialogs->shown[0].text));
    QVERIFY(win.dialogs->shown[0].text.contains("PUK"));
    QVERIFY(w.btn_sign->isEnabled());
  }

  void final_try_only_after_the_user_confirms() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    qputenv("VELMORA_FORWARD_FLAGS", QByteArray::number(qulonglong(CKF_USER_PIN_FINAL_TRY)));
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    win.dialogs->question_answers.push_back(QMessageBox::No);
    w.do_sign();
    QVERIFY(logins().isEmpty());
    const auto asked = win.dialogs->of_kind("question");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("Posljednji pokušaj PIN-a"));
    QCOMPARE(asked[0].default_button, QMessageBox::No);

    const QString out = tmp_.filePath("posljednji.pdf");
    win.dialogs->question_answers.push_back(QMessageBox::Yes);
    win.dialogs->file_answers.push_back(out);
    win.dialogs->choose_answers.push_back(3);
    w.do_sign();
    QVERIFY(finished(w));
    QCOMPARE(logins(), QStringList({"login 1 6"}));
    check_with_outside_tools(out);
  }

  void pin_pad_reader_needs_no_pin_field() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    qputenv("VELMORA_FORWARD_FLAGS",
            QByteArray::number(qulonglong(CKF_PROTECTED_AUTHENTICATION_PATH)));
    qputenv("VELMORA_FORWARD_PINPAD", fx("TOKEN_PIN_PIN").toLocal8Bit());
    QVERIFY(w.ed_pin->text().isEmpty());
    const QString out = tmp_.filePath("citac.pdf");
    win.dialogs->file_answers.push_back(out);
    win.dialogs->choose_answers.push_back(3);
    w.do_sign();
    QVERIFY(w.log->toPlainText().contains("Unesite PIN na čitaču kartica"));
    QVERIFY(finished(w));
    QVERIFY(win.dialogs->of_kind("password").isEmpty());
    QCOMPARE(logins(), QStringList({"login 1 0"}));
    check_with_outside_tools(out);
  }

  void key_with_its_own_pin_asks_for_it_once() {
    TestWindow win = ready("TOKEN_ALWAYS_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_ALWAYS_PIN"));
    const QString out = tmp_.filePath("uvijek.pdf");
    win.dialogs->file_answers.push_back(out);
    win.dialogs->password_answers.push_back(fx("TOKEN_ALWAYS_PIN"));
    win.dialogs->choose_answers.push_back(3);
    w.do_sign();
    QVERIFY(finished(w));
    const auto asked = win.dialogs->of_kind("password");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QString("PIN za potpis"));
    QVERIFY2(asked[0].text.contains("„Đorđe Šćepanović“") &&
                 asked[0].text.contains("„" + fx("TOKEN_ALWAYS_LABEL") + "“"),
             qPrintable(asked[0].text));
    QCOMPARE(logins(), QStringList({"login 1 6", "login 2 6"}));
    check_with_outside_tools(out);
    // The signature PIN is never kept: not in the field, not in the log.
    QFile log(LOG_FILE());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains(fx("TOKEN_ALWAYS_PIN").toUtf8()));
  }

  // Closing the signature PIN prompt is the user's own choice: no error box, a log line, and
  // nothing written.
  void cancelled_signature_pin_is_silent() {
    TestWindow win = ready("TOKEN_ALWAYS_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_ALWAYS_PIN"));
    const QString out = tmp_.filePath("otkazan.pdf");
    win.dialogs->file_answers.push_back(out);
    win.dialogs->password_answers.push_back(std::nullopt);
    w.do_sign();
    QVERIFY(finished(w));
    QCOMPARE(win.dialogs->of_kind("password").size(), 1);
    QVERIFY(win.dialogs->of_kind("critical").isEmpty());
    QVERIFY2(w.log->toPlainText().endsWith("✖ Potpis je otkazan — PIN za potpis nije unesen."),
             qPrintable(w.log->toPlainText()));
    QVERIFY(!QFileInfo::exists(out));
  }

  void closing_while_a_signature_pin_is_due_cancels_it() {
    const QString out = tmp_.filePath("zatvoren.pdf");
    {
      TestWindow win = ready("TOKEN_ALWAYS_LABEL");
      Mendrel& w = *win.w;
      QTRY_VERIFY_WITH_TIMEOUT(w._banner_threads.empty(), 120000);
      w.ed_pin->setText(fx("TOKEN_ALWAYS_PIN"));
      win.dialogs->file_answers.push_back(out);
      // The worker's request for the signature PIN reaches the window and stays unanswered,
      // as behind an open PIN dialog; the window then closes and waits for the worker.
      UnansweredPinRequest due(w);
      w.do_sign();
      QTRY_VERIFY_WITH_TIMEOUT(due.held, 120000);
      win.w.reset();  // waits for the worker, which must not wait for the window
    }
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(logins(), QStringList({"login 1 6"}));
    QCOMPARE(sessions("TOKEN_ALWAYS_LABEL"), 0);
  }

  // The window goes while the key's login waits at the reader: the login is waited for, the
  // key closed again, and nothing else is asked or written.
  void closing_while_the_key_opens_closes_it() {
    const QString out = tmp_.filePath("zatvoren-pri-prijavi.pdf");
    {
      TestWindow win = ready("TOKEN_PIN_LABEL");
      Mendrel& w = *win.w;
      w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
      win.dialogs->file_answers.push_back(out);
      ModuleHold module;
      QVERIFY(module.ready());
      module.hold(2);
      w.do_sign();
      module.wait_until_held();
      std::thread release([&] { module.hold(0); });
      win.w.reset();  // waits for the login, then closes the key it opened
      release.join();
    }
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(logins(), QStringList({"login 1 6"}));
    QCOMPARE(sessions("TOKEN_PIN_LABEL"), 0);
    QVERIFY(!logged_in("TOKEN_PIN_LABEL"));
  }

  // The right PIN: one login before the save dialog, none during the signing, and the token
  // logged out and its session closed once the signing has ended.
  void right_pin_logs_in_once_before_the_save_dialog() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    const QString out = tmp_.filePath("jednom.pdf");
    QStringList logins_at_save;
    win.dialogs->on_save_file = [&] { logins_at_save = logins(); };
    win.dialogs->file_answers.push_back(out);
    win.dialogs->choose_answers.push_back(3);
    w.do_sign();
    QVERIFY(finished(w));
    QCOMPARE(logins_at_save, QStringList({"login 1 6"}));
    QCOMPARE(logins(), QStringList({"login 1 6"}));
    check_with_outside_tools(out);
    QCOMPARE(sessions("TOKEN_PIN_LABEL"), 0);
    QVERIFY(!logged_in("TOKEN_PIN_LABEL"));
  }

  // No file chosen: the opened key is closed again (logged out), and nothing is signed.
  void cancelled_save_dialog_closes_the_key() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    bool open_at_save = false;
    win.dialogs->on_save_file = [&] { open_at_save = logged_in("TOKEN_PIN_LABEL"); };
    w.do_sign();  // the save dialog answers with no file
    QVERIFY(finished(w));
    QVERIFY(open_at_save);
    QCOMPARE(win.dialogs->of_kind("save_file").size(), 1);
    QVERIFY(!w.worker);
    QVERIFY(!w.signing_runs());
    QCOMPARE(sessions("TOKEN_PIN_LABEL"), 0);
    QVERIFY(!logged_in("TOKEN_PIN_LABEL"));
    QCOMPARE(logins(), QStringList({"login 1 6"}));
  }

  // While the reader's PIN pad waits for the user, the window stays free: busy, the inputs
  // locked, "Prekini" at hand, no save dialog yet. "Prekini" there ends the signing once the
  // login returns: the key is closed again and nothing else is asked.
  void pin_pad_wait_keeps_the_window_free_and_prekini_ends_it() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    qputenv("VELMORA_FORWARD_FLAGS",
            QByteArray::number(qulonglong(CKF_PROTECTED_AUTHENTICATION_PATH)));
    qputenv("VELMORA_FORWARD_PINPAD", fx("TOKEN_PIN_PIN").toLocal8Bit());
    ModuleHold module;
    QVERIFY(module.ready());
    module.hold(2);
    win.dialogs->file_answers.push_back(tmp_.filePath("citac-prekinut.pdf"));
    w.do_sign();
    module.wait_until_held();
    QVERIFY(w.signing_runs());
    QVERIFY(!w.btn_sign->isEnabled());
    QVERIFY(!w.btn_cancel->isHidden() && w.btn_cancel->isEnabled());
    for (QWidget* input :
         QList<QWidget*>{w.btn_open, w.rb_p12, w.box_p11, w.cmb_level, w.btn_sign_many})
      QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(win.dialogs->of_kind("save_file").isEmpty());
    QVERIFY(w.log->toPlainText().contains("Unesite PIN na čitaču kartica"));
    // The window's thread is not held: a click goes through at once.
    w.btn_cancel->click();
    QVERIFY(!w.btn_cancel->isEnabled());
    module.hold(0);
    QVERIFY(finished(w));
    QVERIFY(!w.signing_runs());
    QVERIFY(win.dialogs->of_kind("save_file").isEmpty());
    QVERIFY(win.dialogs->of_kind("critical").isEmpty());
    QVERIFY2(w.log->toPlainText().endsWith(
                 "✖ Potpisivanje je prekinuto — potpisani fajl nije napravljen."),
             qPrintable(w.log->toPlainText()));
    QCOMPARE(logins(), QStringList({"login 1 0"}));
    QCOMPARE(sessions("TOKEN_PIN_LABEL"), 0);
    QVERIFY(!logged_in("TOKEN_PIN_LABEL"));
    QVERIFY(w.btn_open->isEnabled());
  }

  void key_that_is_not_the_certificates_writes_nothing() {
    TestWindow win = ready("TOKEN_MISMATCH_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_MISMATCH_PIN"));
    const QString out = tmp_.filePath("tudji.pdf");
    win.dialogs->file_answers.push_back(out);
    w.do_sign();
    QVERIFY(finished(w));
    const auto crit = win.dialogs->of_kind("critical");
    QCOMPARE(crit.size(), 1);
    QVERIFY2(crit[0].text.startsWith("Privatni ključ ne pripada izabranom certifikatu"),
             qPrintable(crit[0].text));
    QVERIFY(win.dialogs->of_kind("save_file").isEmpty());
    QCOMPARE(sessions("TOKEN_MISMATCH_LABEL"), 0);
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(QDir(tmp_.path()).entryList({"tudji*"}, QDir::Files), QStringList());
  }

  void swapped_token_is_refused_before_login() {
    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    QVERIFY(w._chosen_token && !w._chosen_token->serial.empty());
    // The card whose certificates were listed has gone; another one is in the reader.
    w._chosen_token->serial = "nema-je-vise";
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    const QString out = tmp_.filePath("zamijenjen.pdf");
    win.dialogs->file_answers.push_back(out);
    w.do_sign();
    QVERIFY(finished(w));
    QVERIFY(logins().isEmpty());
    const auto crit = win.dialogs->of_kind("critical");
    QCOMPARE(crit.size(), 1);
    QVERIFY2(crit[0].text.startsWith("U čitaču je drugi token/kartica"), qPrintable(crit[0].text));
    QVERIFY(win.dialogs->of_kind("save_file").isEmpty());
    QVERIFY(!QFileInfo::exists(out));
  }
  // A day's series from the window on the token at B-T: forty documents, two damaged beyond
  // reading and one whose permissions forbid signing. One PIN entry (one C_Login) signs the
  // thirty-seven others, each valid for qpdf and pdfsig; the three are listed with their
  // explanations and leave no file; afterwards the token is logged out.
  void series_of_forty_at_b_t_logs_in_once() {
    const QString in = tmp_.filePath("serija");
    const QString out = tmp_.filePath("serija-potpisana");
    QVERIFY(QDir().mkpath(in));
    const QString classic = QString::fromStdString(velmora_test::data_file("classic.pdf"));
    const QString xref_stream = QString::fromStdString(velmora_test::data_file("xref_stream.pdf"));
    QStringList good;
    for (int i = 1; i <= 37; ++i) {
      good.push_back(in + QStringLiteral("/racun-%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
      QVERIFY(QFile::copy(i % 2 ? classic : xref_stream, good.back()));
    }
    {
      QFile empty(in + "/prazan.pdf");
      QVERIFY(empty.open(QIODevice::WriteOnly));
      QFile truncated(in + "/presjecen.pdf");
      QFile source(classic);
      QVERIFY(truncated.open(QIODevice::WriteOnly) && source.open(QIODevice::ReadOnly));
      truncated.write(source.read(source.size() / 3));
    }
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start("qpdf", {"--encrypt", "", "vlasnik", "256", "--modify=none", "--", classic,
                        in + "/zasticen.pdf"});
    QVERIFY(qpdf.waitForFinished(120000));
    QVERIFY2(qpdf.exitCode() == 0, qPrintable(QString::fromUtf8(qpdf.readAll())));
    const QStringList failing{"prazan.pdf", "presjecen.pdf", "zasticen.pdf"};

    TestWindow win = ready("TOKEN_PIN_LABEL");
    Mendrel& w = *win.w;
    w.ed_pin->setText(fx("TOKEN_PIN_PIN"));
    w.cmb_level->setCurrentIndex(1);
    w.ed_tsa->setText(fx("TSA_URL"));
    bool driven = false;
    w.batch_dialog_hook = [&](BatchSignDialog& dialog) {
      auto drive = [&] {
        dialog.add_files({in});
        QCOMPARE(dialog.files().size(), 40);
        dialog.set_output_folder(out);
        dialog.set_placement(BatchPlacement::SamePage);
        QSignalSpy finished(&dialog, &BatchSignDialog::series_finished);
        QVERIFY(dialog.start());
        QVERIFY(finished.wait(600000));
        const QStringList files = dialog.files();
        for (int row = 0; row < files.size(); ++row) {
          const QString name = QFileInfo(files[row]).fileName();
          const QString verdict = dialog.results()->item(row, 1)->text();
          if (failing.contains(name)) {
            QVERIFY2(verdict.startsWith("✖ "), qPrintable(name + ": " + verdict));
            QVERIFY(!dialog.results()->item(row, 1)->toolTip().isEmpty());
            QVERIFY(!QFileInfo::exists(out + "/" + name));
          } else {
            QVERIFY2(verdict == QStringLiteral("✔ potpisan"), qPrintable(name + ": " + verdict));
            check_with_outside_tools(out + "/" + name);
          }
        }
        const int row_protected = files.indexOf(in + "/zasticen.pdf");
        QVERIFY(row_protected >= 0);
        QVERIFY2(dialog.results()->item(row_protected, 1)->toolTip().contains("dozvolama"),
                 qPrintable(dialog.results()->item(row_protected, 1)->toolTip()));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 37);
      };
      drive();
      driven = true;
      QTimer::singleShot(0, &dialog, &QDialog::accept);
    };
    w.btn_sign_many->click();
    QVERIFY(driven);
    QCOMPARE(logins(), QStringList({"login 1 6"}));
    QCOMPARE(sessions("TOKEN_PIN_LABEL"), 0);
    QVERIFY(!logged_in("TOKEN_PIN_LABEL"));
    QVERIFY2(w.log->toPlainText().contains(
                 "Serija: potpisano 37 od 40 dokumenata, s greškom 3, prekinuto 0."),
             qPrintable(w.log->toPlainText()));
  }
};

VELMORA_QTEST_MAIN(TestTokenPins)
#include "test_token_pins.moc"
