// The key source panel against real modules: the fixture's SoftHSM2 tokens (also found by
// auto-detection at a path the test controls) and a module of empty card readers. Slot
// listing, its warning, the token check with and without a PIN, the choice of the signing
// certificate, and explanations of failures.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "base/friendly_error.h"
#include "base/log.h"
#include "signing/presets.h"
#include "support/fake_dialogs.h"
#include "support/fixture.h"
#include "support/fresh_window.h"
#include "support/isolated_env.h"
#include "window/mendrel.h"

namespace {

// Compared with the combo box text and the log line character by character, so it has to change
// together with the preset's name.
const QString kScInterface = "SCInterface middleware (MUP — lična karta)";
// The whole text is compared with QCOMPARE, so a changed bullet, space or line break in the
// panel's warning fails readers_without_a_card.
const QString kNoTokenWarning =
    "Middleware je učitan, ali nijedan slot ne sadrži token/karticu.\n\nProvjeri:\n• da je USB "
    "token ubačen ili lična karta u čitaču (čip prema kontaktima),\n• da uređaj vidi prateći "
    "alat (SafeNet Authentication Client Tools za token; SmartcardUtility za ličnu kartu),\n• "
    "da je izabran TAČAN middleware:\n   – USB token → SafeNet (eTPKCS11.dll)\n   – lična karta "
    "→ SCInterface (cvP11eID.dll)";
// Starts with a blank line because the panel puts it straight after the last certificate bullet.
const QString kPotpisSentence =
    "\n\nZa potpis je izabran certifikat „POTPIS“. („IDENTITET“ služi za autentikaciju, ne za "
    "potpis.)";

QString fx(const char* key) { return QString::fromStdString(velmora_test::fixture(key)); }

// The preset is chosen before the path is typed, so whatever a preset change does to the path
// field, the given module is what stays there.
TestWindow window_on(const QString& module) {
  TestWindow win = fresh_window();
  win.w->cmb_preset->setCurrentText("Drugo / ručno (Browse...)");
  win.w->ed_lib->setText(module);
  return win;
}

// A file that cannot be opened reads as an empty string, the same as an empty log.
QString read_log() {
  QFile f(LOG_FILE());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Returns the first row whose text contains the part, or -1. The match is case-sensitive: "POTPIS"
// does not find an item that says "potpis".
int item_of(QComboBox* box, const QString& text_part) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).contains(text_part)) return i;
  return -1;
}

// The slot list shows "{index} — {label}"; this finds the slot that holds the token.
void choose_token(Mendrel& w, const QString& label) {
  // The dash in front ties the match to the start of the label. A longer label with the same
  // beginning would match too, and the first such row wins.
  const int item = item_of(w.cmb_slot, " — " + label);
  // Stops before setCurrentIndex(-1), which would clear the selection. The failure leaves only
  // this helper; the calling test runs on, already marked as failed.
  QVERIFY2(item >= 0, qPrintable("no slot for " + label));
  w.cmb_slot->setCurrentIndex(item);
}

// Runs a tool of the test environment; a missing tool or a failure fails the test loudly.
void run_tool(const QStringList& argv, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  // Tools report their errors on stderr; merged into stdout, they reach the failure message
  // through readAll().
  p.setProcessChannelMode(QProcess::MergedChannels);
  // No shell takes part, so paths with spaces need no quoting.
  p.start(argv.first(), argv.mid(1));
  // False both when the program cannot be started and when it runs longer than 60 seconds;
  // errorString() tells which.
  QVERIFY2(p.waitForFinished(60000), qPrintable(argv.join(' ') + ": " + p.errorString()));
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
           qPrintable(argv.join(' ') + ":\n" + QString::fromUtf8(p.readAll())));
}

}  // namespace

// Each test opens its own window and drives it through the panel's widgets or its load_slots,
// check_token and _collect_cert. The fake dialogs hand out the queued password answers and record
// every box in order, which is how the tests see what the user was told. Environment variables
// belong to the whole process, so a value set by one test is still there for the next unless it is
// put back.
class TestKeySourceTokens : public QObject {
  Q_OBJECT

  QString softhsm_;

 private slots:
  // QtTest runs this first, and a failure here skips all the tests, so none of them has to check
  // for the module again.
  void initTestCase() {
    softhsm_ = fx("SOFTHSM_MODULE");
    QVERIFY2(QFile::exists(softhsm_), "SoftHSM2 is missing: run scripts/install-deps.sh");
  }

  void first_start_detects_a_module_and_lists_its_slots() {
    // The SCInterface preset points at a copy of SoftHSM2 in a folder of the test.
    QTemporaryDir dir;
    const QString module = dir.filePath("cvP11eID.so");
    QVERIFY(QFile::copy(softhsm_, module));
    // Of the three preset paths only the middle one exists: the first file is never made and the
    // third path is empty. Detection can therefore end only at SCInterface. The paths must be in
    // place before the window is made, because its log already holds the result of detection.
    ScopedPresetPaths paths({dir.filePath("eTPKCS11.so"), module, QString()});

    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QCOMPARE(w.cmb_preset->currentText(), kScInterface);
    QCOMPARE(w.ed_lib->text(), module);
    QVERIFY(w.log->toPlainText().contains("Auto-detekcija middleware-a: " + kScInterface));

    const auto found = w.load_slots();
    QVERIFY(found.has_value());
    QCOMPARE(w.cmb_slot->count(), int(found->size()));
    QVERIFY(item_of(w.cmb_slot, " — " + fx("TOKEN_MAIN_LABEL")) >= 0);
    QVERIFY(win.dialogs->shown.isEmpty());
  }

  void slot_list_items_and_log_line() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    // A leftover item that must disappear: after a successful load the count equals the number of
    // slots found, so the list was replaced and not extended.
    w.cmb_slot->addItem("old", 99);
    const auto found = w.load_slots();
    QVERIFY(found && found->size() >= 5);
    QCOMPARE(w.cmb_slot->count(), int(found->size()));
    QStringList logged;
    for (int i = 0; i < int(found->size()); ++i) {
      const auto& slot = (*found)[size_t(i)];
      QVERIFY(slot.present);
      const QString label = QString::fromStdString(slot.label);
      QCOMPARE(w.cmb_slot->itemText(i),
               QString::number(slot.index) + " — " + (label.isEmpty() ? "(bez oznake)" : label));
      // The item's data is the slot's index, not its row. _collect_cert passes this number on as
      // slot_index.
      QCOMPARE(w.cmb_slot->itemData(i).toInt(), slot.index);
      logged << QString::number(slot.index) + ":" + label;
    }
    // The token without a label: "(bez oznake)" in the list, an empty label in the log.
    QVERIFY(item_of(w.cmb_slot, "(bez oznake)") >= 0);
    // An empty label leaves a bare colon. Slots 0 "A", 1 "" and 2 "B" give "0:A; 1:; 2:B", where
    // ":; " shows the gap; if the unlabelled slot is last, the text ends with ":".
    QVERIFY(logged.join("; ").contains(":; ") || logged.last().endsWith(":"));
    QCOMPARE(w.cmb_slot->currentIndex(), 0);  // every slot has a token: the first one
    // The log is split into lines so that the whole line has to match, with nothing before or
    // after it.
    QVERIFY(w.log->toPlainText().split('\n').contains("Slotovi: " + logged.join("; ")));
    QVERIFY(win.dialogs->shown.isEmpty());
  }

  void readers_without_a_card() {
    // Sets how many readers the module reports; it must be set before load_slots asks the module.
    qputenv("VELMORA_EMPTY_READERS", "3");
    TestWindow win = window_on(VELMORA_EMPTY_READERS_MODULE);
    Mendrel& w = *win.w;
    const auto found = w.load_slots();
    QVERIFY(found.has_value());  // returned also after the warning
    QCOMPARE(found->size(), size_t(3));
    QCOMPARE(w.cmb_slot->count(), 3);
    for (int i = 0; i < 3; ++i)
      QCOMPARE(
          w.cmb_slot->itemText(i),
          QString::number(i) + " — " + QString::fromStdString((*found)[size_t(i)].label) + "  ✗");
    // With no token in any slot, the selection falls back to the first row.
    QCOMPARE(w.cmb_slot->currentIndex(), 0);
    QCOMPARE(win.dialogs->shown.size(), 1);
    QCOMPARE(win.dialogs->shown[0].kind, QString("warning"));
    QCOMPARE(win.dialogs->shown[0].title, QString("Slot"));
    QCOMPARE(win.dialogs->shown[0].text, kNoTokenWarning);
    QVERIFY(w.log->toPlainText().contains("Slotovi: 0:"));

    // The check goes on with the first slot; its listing fails with CKR_TOKEN_NOT_PRESENT.
    w.cmb_cert->addItem("kept", QVariant::fromValue(pades_core::TokenCertInfo{"01", "a", "b"}));
    // An empty answer stands for a cancelled PIN dialog, after which the check still tries to
    // list.
    win.dialogs->password_answers.push_back(std::nullopt);
    w.btn_check->click();
    // A reference into the list of shown boxes, valid only while no further box is added.
    const ShownBox& box = win.dialogs->shown.last();
    QCOMPARE(box.kind, QString("critical"));
    QCOMPARE(box.title, QString("Token"));
    QVERIFY2(box.text.startsWith("Token nije prisutan u izabranom slotu.\n"), qPrintable(box.text));
    // The library's words only in the details, under a Montenegrin sentence, without a kind.
    QVERIFY2(box.detail.startsWith(
                 "Tehnički opis greške, kako ga je dala programska biblioteka (za podršku):\n") &&
                 box.detail.contains("CKR_TOKEN_NOT_PRESENT") &&
                 !box.detail.contains("Pkcs11Error"),
             qPrintable(box.detail));
    QVERIFY(!box.text.contains("CKR_TOKEN_NOT_PRESENT"));
    // A failed check leaves the earlier certificate list alone; the placeholder added above is
    // still there.
    QCOMPARE(w.cmb_cert->count(), 1);
    QCOMPARE(w.cmb_cert->itemText(0), QString("kept"));
  }

  void module_without_slots() {
    qputenv("VELMORA_EMPTY_READERS", "0");
    TestWindow win = window_on(VELMORA_EMPTY_READERS_MODULE);
    Mendrel& w = *win.w;
    w.cmb_slot->addItem("1 — stari", 1);
    // No slots at all gives an empty optional, while readers without cards give a filled one. Only
    // the filled result replaces the list, so the old item survives here.
    QVERIFY(!w.load_slots());
    QCOMPARE(win.dialogs->shown.size(), 1);
    QCOMPARE(win.dialogs->shown[0].kind, QString("information"));
    QCOMPARE(win.dialogs->shown[0].title, QString("Slot"));
    QVERIFY2(win.dialogs->shown[0].text.startsWith("Nije nađen nijedan slot.\n\nProvjeri:\n• "),
             qPrintable(win.dialogs->shown[0].text));
    QCOMPARE(w.cmb_slot->count(), 1);
    QCOMPARE(w.cmb_slot->itemText(0), QString("1 — stari"));
    // A check with an empty slot list reads the slots and stops when there are none.
    w.cmb_slot->clear();
    win.dialogs->shown.clear();
    w.check_token();
    // One box in total: the check neither asks for a PIN nor adds an error of its own after
    // load_slots has reported.
    QCOMPARE(win.dialogs->shown.size(), 1);
    QVERIFY2(win.dialogs->shown[0].text.startsWith("Nije nađen nijedan slot.\n\nProvjeri:\n• "),
             qPrintable(win.dialogs->shown[0].text));
    // Later tests in this process meet two readers. another_preset_keeps_the_slot_list needs the
    // second one, since it checks the slot of the second row.
    qputenv("VELMORA_EMPTY_READERS", "2");
  }

  void check_without_a_pin_still_lists() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QVERIFY(w.load_slots());
    choose_token(w, fx("TOKEN_MAIN_LABEL"));
    win.dialogs->password_answers.push_back(std::nullopt);  // PIN dialog cancelled
    w.check_token();
    // The password dialog is recorded too, so the result is the second box.
    QCOMPARE(win.dialogs->shown.size(), 2);
    QCOMPARE(win.dialogs->shown[0].kind, QString("password"));
    QCOMPARE(w.ed_pin->text(), QString());
    // The main token: the signer's name has no POTPIS in it (its label "potpis" does not
    // count), so the first certificate stays current and no sentence follows.
    QCOMPARE(w.cmb_cert->count(), 2);
    // The order in which the token returns its certificates is not assumed; each name is looked
    // up, and the message is compared in the list's own order.
    const QStringList texts{w.cmb_cert->itemText(0), w.cmb_cert->itemText(1)};
    QVERIFY(texts.contains("Đorđe Šćepanović"));
    QVERIFY(texts.contains("Milica Vuković IDENTITET"));
    QCOMPARE(w.cmb_cert->currentIndex(), 0);
    const auto signer =
        w.cmb_cert->itemData(texts.indexOf("Đorđe Šćepanović")).value<pades_core::TokenCertInfo>();
    QCOMPARE(signer.id_hex, std::string("01"));
    QCOMPARE(signer.label, std::string("potpis"));
    const ShownBox& box = win.dialogs->shown[1];
    QCOMPARE(box.kind, QString("information"));
    QCOMPARE(box.title, QString("Token"));
    QCOMPARE(box.text, "Pronađeno:\n• " + texts.join("\n• "));
    QVERIFY(w.log->toPlainText().split('\n').contains("Certifikati: " + texts.join(", ")));
  }

  void check_chooses_the_signing_certificate() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QVERIFY(w.load_slots());
    choose_token(w, fx("TOKEN_EC_LABEL"));
    const QString pin = fx("TOKEN_EC_PIN");
    win.dialogs->password_answers.push_back(pin);
    w.btn_check->click();
    // The typed PIN is kept in the panel's field, which is why the second check below does not ask
    // again.
    QCOMPARE(w.ed_pin->text(), pin);
    QCOMPARE(w.cmb_cert->count(), 2);
    const int potpis = item_of(w.cmb_cert, "POTPIS");
    const int identitet = item_of(w.cmb_cert, "IDENTITET");
    // Without this, two missing items would both be -1, and the comparison with currentIndex()
    // could pass on an empty selection.
    QVERIFY(potpis >= 0 && identitet >= 0);
    QCOMPARE(w.cmb_cert->currentIndex(), potpis);
    // Read this box before the next check_token(): that call adds a box, which may move the list's
    // storage and leave the reference dangling.
    const ShownBox& box = win.dialogs->shown.last();
    QCOMPARE(box.title, QString("Token"));
    QCOMPARE(box.text, "Pronađeno:\n• " + w.cmb_cert->itemText(0) + "\n• " +
                           w.cmb_cert->itemText(1) + kPotpisSentence);

    // The PIN typed once serves the next check without asking.
    const qsizetype asked = win.dialogs->of_kind("password").size();
    w.check_token();
    QCOMPARE(win.dialogs->of_kind("password").size(), asked);

    // What signing gets from the panel now.
    const pades_core::CertConfig cfg = w._collect_cert();
    QCOMPARE(cfg.cert_id_hex, std::string("01"));
    QCOMPARE(cfg.cert_label, std::string("potpis"));
    QCOMPARE(QString::fromStdString(cfg.user_pin), pin);
    // The expected number is the current item's data, so a row number passed by mistake would show
    // wherever the two differ.
    QCOMPARE(cfg.slot_index, std::optional<int>(w.cmb_slot->currentData().toInt()));

    QVERIFY2(!read_log().contains(pin), "the PIN is never logged");
    // Saved now, with the PIN still in the field, so the file read below holds what the panel
    // would keep between runs.
    w._save_settings();
    QFile store(w.settings->fileName());
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY2(!store.readAll().contains(pin.toUtf8()), "the PIN is never stored");
  }

  void wrong_pin_is_explained() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QVERIFY(w.load_slots());
    choose_token(w, fx("TOKEN_NOCERT_LABEL"));
    // A PIN already in the field means no password dialog appears; the value goes straight to the
    // token.
    w.ed_pin->setText("999999");  // not this token's PIN
    w.check_token();
    const ShownBox& box = win.dialogs->shown.last();
    QCOMPARE(box.kind, QString("critical"));
    QCOMPARE(box.title, QString("Token"));
    QVERIFY2(box.text.startsWith("PIN nije tačan.\n\nŠta uraditi:\n"), qPrintable(box.text));
    QVERIFY2(box.detail.startsWith(
                 "Tehnički opis greške, kako ga je dala programska biblioteka (za podršku):\n") &&
                 box.detail.contains("CKR_PIN_INCORRECT"),
             qPrintable(box.detail));
    QVERIFY(!box.text.contains("Pkcs11Error") && !box.text.contains("Tehnički detalj"));
    // The PIN that was tried must not be echoed, neither in the sentence for the user nor in the
    // technical details.
    QVERIFY(!box.text.contains("999999") && !box.detail.contains("999999"));
  }

  void token_without_certificates() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QVERIFY(w.load_slots());
    choose_token(w, fx("TOKEN_NOCERT_LABEL"));
    // The PIN is right, so the empty result comes from the token and not from a refused login.
    w.ed_pin->setText(fx("TOKEN_NOCERT_PIN"));
    w.cmb_cert->addItem("kept", QVariant::fromValue(pades_core::TokenCertInfo{"01", "a", "b"}));
    w.check_token();
    QCOMPARE(win.dialogs->shown.size(), 1);
    QCOMPARE(win.dialogs->shown[0].kind, QString("information"));
    QCOMPARE(win.dialogs->shown[0].title, QString("Token"));
    QCOMPARE(win.dialogs->shown[0].text,
             QString("Nema certifikata na ovom slotu. Ako imaš više slotova, izaberi drugi "
                     "(dugme ↻) i pokušaj ponovo."));
    // Finding nothing does not clear the list: the placeholder certificate stays.
    QCOMPARE(w.cmb_cert->count(), 1);
  }

  void signing_before_any_check_reads_the_slots() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QCOMPARE(w.cmb_slot->count(), 0);
    try {
      // With an empty slot list this call loads the slots first, then throws because no
      // certificate is selected. The slots stay listed after the throw.
      w._collect_cert();
      QFAIL("no certificate is chosen yet");
    } catch (const CollectCertError& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               QString("Nije izabran certifikat — klikni „Provjeri token / nađi certifikate“."));
    }
    QVERIFY(w.cmb_slot->count() >= 5);
  }

  void another_preset_keeps_the_slot_list() {
    TestWindow win = window_on(softhsm_);
    Mendrel& w = *win.w;
    QVERIFY(w.load_slots());
    choose_token(w, fx("TOKEN_EC_LABEL"));
    const int chosen = w.cmb_slot->currentIndex();
    const int count = w.cmb_slot->count();
    // Changing the preset neither reloads nor clears the slots, and the chosen row stays chosen.
    w.cmb_preset->setCurrentIndex(0);
    QCOMPARE(w.cmb_slot->count(), count);
    QCOMPARE(w.cmb_slot->currentIndex(), chosen);
    // A check with another module uses the old list's slot: here an empty reader.
    w.cmb_slot->setCurrentIndex(1);
    w.ed_lib->setText(VELMORA_EMPTY_READERS_MODULE);
    // Any text in the PIN field keeps the password dialog away, so the error is the only box
    // shown.
    w.ed_pin->setText("1");
    w.check_token();
    QCOMPARE(win.dialogs->shown.size(), 1);
    QVERIFY2(win.dialogs->shown[0].text.startsWith("Token nije prisutan u izabranom slotu."),
             qPrintable(win.dialogs->shown[0].text));
    QCOMPARE(w.cmb_slot->count(), count);
  }
  // Covers the fallbacks for a certificate's name: without CN and label the list shows the start
  // of CKA_ID, and without that a fixed "(certifikat)".
  void certificates_named_by_what_they_have() {
    // Tokens of this test in a SoftHSM2 of its own: a copy of the module, initialised with its
    // own configuration, so the fixture's tokens stay as they are.
    QTemporaryDir dir;
    const QString conf = dir.filePath("softhsm2.conf");
    // SoftHSM2 expects its token directory to exist already.
    QVERIFY(QDir(dir.path()).mkdir("tokens"));
    {
      // The inner scope closes the file, so its content is on disk before the tools read it.
      QFile f(conf);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("directories.tokendir = " + dir.filePath("tokens").toUtf8() +
              "\nobjectstore.backend = file\nlog.level = ERROR\n");
    }
    // This copy of the environment goes only to the tools; the test process keeps the fixture's
    // configuration until the module is loaded.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SOFTHSM2_CONF", conf);
    const QString nocn = dir.filePath("nocn.der");
    const QString ec = dir.filePath("ec.der");
    // DER is the form in which a token stores a certificate's value.
    run_tool({"openssl", "x509", "-in", fx("NOCN_CERT"), "-outform", "DER", "-out", nocn}, env);
    run_tool({"openssl", "x509", "-in", fx("SIGNER_EC_CERT"), "-outform", "DER", "-out", ec}, env);
    // --free takes the first uninitialised slot, so each of the two runs makes a token of its own.
    for (const char* label : {"odd", "one"})
      run_tool({"softhsm2-util", "--init-token", "--free", "--label", label, "--pin", "1111",
                "--so-pin", "2222"},
               env);
    const QStringList write{"pkcs11-tool", "--module", softhsm_, "--login", "--pin", "1111"};
    // Neither CN nor label, a long CKA_ID; then neither CN, label nor CKA_ID.
    run_tool(write + QStringList{"--token-label", "odd", "--write-object", nocn, "--type", "cert",
                                 "--id", "0123456789abcdef01"},
             env);
    // The same certificate goes onto the token a second time, now without --id, so the two objects
    // differ only in their attributes.
    run_tool(write + QStringList{"--token-label", "odd", "--write-object", nocn, "--type", "cert"},
             env);
    run_tool(write + QStringList{"--token-label", "one", "--write-object", ec, "--type", "cert",
                                 "--id", "01", "--label", "potpis"},
             env);
    // A failure in run_tool returns only from run_tool, so the test has to stop here itself
    // instead of going on with half-made tokens.
    if (QTest::currentTestFailed()) return;

    const QString module = dir.filePath("libsofthsm2-own.so");
    // The loader treats a copy as a separate library with its own global state, so it can read
    // another configuration while the fixture's module keeps its own.
    QVERIFY(QFile::copy(softhsm_, module));
    const QByteArray fixture_conf = qgetenv("SOFTHSM2_CONF");
    qputenv("SOFTHSM2_CONF", conf.toUtf8());
    TestWindow win = window_on(module);
    Mendrel& w = *win.w;
    const auto found = w.load_slots();  // the copy reads its configuration now
    // Restored right after loading and before the next QVERIFY, so a failure there cannot leave
    // the later tests with this test's configuration.
    qputenv("SOFTHSM2_CONF", fixture_conf);
    QVERIFY(found.has_value());

    choose_token(w, "odd");
    w.ed_pin->setText("1111");
    w.check_token();
    QCOMPARE(w.cmb_cert->count(), 2);
    QStringList texts{w.cmb_cert->itemText(0), w.cmb_cert->itemText(1)};
    // Makes the comparison independent of the token's order; "(" sorts before "0".
    texts.sort();
    // The CKA_ID written above has 18 hex digits, and the list shows the first 16:
    // "0123456789abcdef01" becomes "0123456789abcdef".
    QCOMPARE(texts, QStringList({"(certifikat)", "0123456789abcdef"}));
    QCOMPARE(w.cmb_cert->currentIndex(), 0);
    QVERIFY(!win.dialogs->shown.last().text.contains("„POTPIS“"));
    // A certificate with neither CKA_ID nor label cannot be chosen for signing.
    w.cmb_cert->setCurrentIndex(w.cmb_cert->findText("(certifikat)"));
    QVERIFY_THROWS_EXCEPTION(CollectCertError, w._collect_cert());

    // A single POTPIS certificate is chosen, without the sentence about the pair.
    choose_token(w, "one");
    // The PIN field still holds "1111", which both tokens share. The list of two certificates is
    // replaced by this token's one.
    w.check_token();
    QCOMPARE(w.cmb_cert->count(), 1);
    QVERIFY(w.cmb_cert->itemText(0).contains("POTPIS"));
    QCOMPARE(win.dialogs->shown.last().text, "Pronađeno:\n• " + w.cmb_cert->itemText(0));
  }
};

// The .moc include has to follow the class, because Q_OBJECT is used in a source file and not in a
// header.
VELMORA_QTEST_MAIN(TestKeySourceTokens)
#include "test_keysource_tokens.moc"
