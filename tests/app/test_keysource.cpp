// The key source panel without a token: certificate kinds, presets and auto-detection, the
// visible group, the browse and PIN dialogs, the middleware hint, the slot listing's refusals
// and every failure of collecting the key source for signing.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "signing/presets.h"
#include "support/fake_dialogs.h"
#include "support/fresh_window.h"
#include "support/isolated_env.h"
#include "window/mendrel.h"

namespace {

// Preset names are spelled out here instead of being read from PKCS11_PRESETS(), so a renamed
// preset fails a comparison. The same strings are passed to setCurrentText, which has to match an
// item's text exactly to select it.
const QString kSafeNet = "SafeNet Authentication Client (CoreIT / Pošta CG)";
const QString kScInterface = "SCInterface middleware (MUP — lična karta)";
const QString kManual = "Drugo / ručno (Browse...)";

// The hints are compared as whole strings, line breaks and typographic characters included. They
// appear both as the result of _middleware_hint() and as the tail of the missing-library message
// from _collect_cert().
const QString kHintSafeNet =
    "Za USB TOKEN (CoreIT / Pošta CG) treba SafeNet Authentication Client.\nInstaliraj ga, pa "
    "izaberi DLL — tipično C:\\Windows\\System32\\eTPKCS11.dll (dugme …).";
const QString kHintScInterface =
    "Za LIČNU KARTU (MUP CG) treba middleware SCInterface (cv cryptovision).\nInstaliraj ga, pa "
    "izaberi DLL — tipično C:\\Windows\\System32\\cvP11eID.dll (dugme …).";
const QString kHintOther =
    "Instaliraj odgovarajući middleware (SafeNet za token, SCInterface za ličnu kartu), pa "
    "izaberi tačan .dll dugmetom … .";
const QString kNoCertChosen =
    "Nije izabran certifikat — klikni „Provjeri token / nađi certifikate“.";

// QVERIFY returns only from this helper when the file cannot be opened: the failure is recorded,
// but the calling test runs on. The one-byte default is enough wherever a test needs a file that
// merely exists.
void write_file(const QString& path, const QByteArray& bytes = "x") {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Turns the exception into text that QCOMPARE can print. A collection that unexpectedly succeeds
// yields "(no failure)", which matches no expected message, and an exception of another type still
// escapes to the test. The message is decoded as UTF-8 because it holds letters such as č and š.
QString collect_failure(Mendrel& w) {
  try {
    w._collect_cert();
  } catch (const CollectCertError& e) {
    return QString::fromUtf8(e.what());
  }
  return "(no failure)";
}

// The certificate travels as the item's user data, and _collect_cert() reads it from there rather
// than from the visible text. Adding to an empty combo box also makes the new item current, so the
// first call needs no setCurrentIndex.
void add_cert_item(QComboBox* box, const QString& text, const pades_core::TokenCertInfo& info) {
  box->addItem(text, QVariant::fromValue(info));
}

}  // namespace

class TestKeySource : public QObject {
  Q_OBJECT

 private slots:
  // The two predicates are independent: "POTPIS AUTH" satisfies both and a plain name neither.
  // Matching ignores case and word boundaries, so "Designer" counts as signing through "sign" and
  // "author" as identity through "auth".
  void certificate_kinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("signing");
    QTest::addColumn<bool>("identity");
    QTest::newRow("potpis") << "Marko Marković (POTPIS)" << true << false;
    QTest::newRow("potpis lower case") << "marko potpis" << true << false;
    QTest::newRow("sign inside a word") << "Designer" << true << false;
    QTest::newRow("signature") << "Qualified Signature" << true << false;
    QTest::newRow("identitet") << "Marko Marković (IDENTITET)" << false << true;
    QTest::newRow("identity lower case") << "identity" << false << true;
    QTest::newRow("auth inside a word") << "Authentication" << false << true;
    QTest::newRow("author") << "author" << false << true;
    QTest::newRow("both") << "POTPIS AUTH" << true << true;
    QTest::newRow("neither") << "Đorđe Šćepanović" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("null") << QString() << false << false;
  }
  void certificate_kinds() {
    QFETCH(QString, name);
    QFETCH(bool, signing);
    QFETCH(bool, identity);
    QCOMPARE(_is_signing_cert(name), signing);
    QCOMPARE(_is_identity_cert(name), identity);
  }

  void presets_are_the_items_of_the_preset_list() {
    const auto& presets = PKCS11_PRESETS();
    // The size is checked before any indexing, because QCOMPARE leaves the test on a mismatch and
    // the accesses below then stay in range.
    QCOMPARE(presets.size(), size_t(3));
    QCOMPARE(presets[0].first, kSafeNet);
    QCOMPARE(presets[0].second, QString("C:\\Windows\\System32\\eTPKCS11.dll"));
    QCOMPARE(presets[1].first, kScInterface);
    QCOMPARE(presets[1].second, QString("C:\\Windows\\System32\\cvP11eID.dll"));
    QCOMPARE(presets[2].first, kManual);
    QCOMPARE(presets[2].second, QString());
    TestWindow win = fresh_window();
    QCOMPARE(win.w->cmb_preset->count(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(win.w->cmb_preset->itemText(i), presets[i].first);
  }

  void overridden_paths_keep_the_names_and_come_back() {
    {
      // The override replaces the paths by position and leaves the names alone. The inner block
      // ends its lifetime, so the next check sees the default path again.
      ScopedPresetPaths paths({"/a", "/b", "/c"});
      QCOMPARE(PKCS11_PRESETS()[1].first, kScInterface);
      QCOMPARE(PKCS11_PRESETS()[1].second, QString("/b"));
    }
    QCOMPARE(PKCS11_PRESETS()[1].second, QString("C:\\Windows\\System32\\cvP11eID.dll"));
    // A list that does not give one path for each preset is refused. The constructor throws, so no
    // object exists whose destructor could restore anything.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ScopedPresetPaths({"/only-one"}));
  }

  void start_shows_the_first_preset_and_its_path() {
    TestWindow win = fresh_window();
    QCOMPARE(win.w->cmb_preset->currentText(), kSafeNet);
    QCOMPARE(win.w->ed_lib->text(), QString("C:\\Windows\\System32\\eTPKCS11.dll"));
    // The log has to be checked as well: had detection picked SafeNet, the preset and the path
    // would look just the same as this default.
    QVERIFY(!win.w->log->toPlainText().contains("Auto-detekcija"));
  }

  void choosing_a_preset_fills_the_path() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.cmb_preset->setCurrentText(kScInterface);  // through the wiring
    QCOMPARE(w.ed_lib->text(), QString("C:\\Windows\\System32\\cvP11eID.dll"));
    // The manual preset has an empty path, so choosing it clears the field.
    w.cmb_preset->setCurrentText(kManual);
    QCOMPARE(w.ed_lib->text(), QString());
    // The field is already empty at this point. Without a value typed in first, the check that an
    // unknown preset name clears it would pass even if _apply_preset did nothing.
    w.ed_lib->setText("/somewhere/else.so");
    w._apply_preset("Nepoznat preset");
    QCOMPARE(w.ed_lib->text(), QString());
    w._apply_preset(kSafeNet);
    QCOMPARE(w.ed_lib->text(), QString("C:\\Windows\\System32\\eTPKCS11.dll"));
  }

  void toggle_shows_the_group_of_the_chosen_source() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.rb_p12->setChecked(true);  // toggles rb_p11, which is wired
    // isHidden() reports the widget's own explicit state, so it gives an answer even while the
    // window is not on screen, where isVisible() would be false for both groups.
    QVERIFY(w.box_p11->isHidden());
    QVERIFY(!w.box_p12->isHidden());
    w.rb_p11->setChecked(true);
    QVERIFY(!w.box_p11->isHidden());
    QVERIFY(w.box_p12->isHidden());
  }

  void autodetection_data() {
    QTest::addColumn<bool>("safenet_exists");
    QTest::addColumn<bool>("scinterface_exists");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only SCInterface") << false << true << kScInterface;
    // With both files present the earlier preset in the list wins, so the order of
    // PKCS11_PRESETS() is part of the behaviour.
    QTest::newRow("both: SafeNet wins") << true << true << kSafeNet;
    QTest::newRow("only SafeNet") << true << false << kSafeNet;
    // The null string marks the row in which nothing may be found; the test branches on it.
    QTest::newRow("none") << false << false << QString();
  }
  void autodetection() {
    QFETCH(bool, safenet_exists);
    QFETCH(bool, scinterface_exists);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString safenet = dir.filePath("eTPKCS11.so");
    const QString scinterface = dir.filePath("cvP11eID.so");
    if (safenet_exists) write_file(safenet);
    if (scinterface_exists) write_file(scinterface);
    // A folder at the manual preset's place must not count as a module.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // The window is built before the paths are overridden, so its constructor cannot find the
    // files made above. Detection then runs once, through the explicit call below.
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    // The preset comes before the path, because selecting a preset overwrites ed_lib.
    w.cmb_preset->setCurrentText(kManual);
    w.ed_lib->setText("/kept/when/nothing/is/found.so");
    const int log_lines = w.log->blockCount();

    // The third path is a folder. It exists on disk in every row, so the "none" row shows that
    // existence alone is not enough to be detected.
    ScopedPresetPaths paths({safenet, scinterface, dir.filePath("folder")});
    const std::optional<QString> found = w._autodetect_middleware();
    if (expected.isEmpty()) {
      QVERIFY(!found);
      QCOMPARE(w.cmb_preset->currentText(), kManual);
      QCOMPARE(w.ed_lib->text(), QString("/kept/when/nothing/is/found.so"));
      // An unchanged block count shows that an unsuccessful detection writes no log line.
      QCOMPARE(w.log->blockCount(), log_lines);
      return;
    }
    // value_or gives a readable mismatch when nothing was found and avoids dereferencing an empty
    // optional.
    QCOMPARE(found.value_or("(absent)"), expected);
    QCOMPARE(w.cmb_preset->currentText(), expected);
    QCOMPARE(w.ed_lib->text(), expected == kSafeNet ? safenet : scinterface);
    QVERIFY(w.log->toPlainText().endsWith("Auto-detekcija middleware-a: " + expected));
  }

  void first_start_detects_and_logs_before_the_log_file_line() {
    QTemporaryDir dir;
    const QString scinterface = dir.filePath("cvP11eID.so");
    write_file(scinterface);
    // The override has to be in place before the window is built, since detection runs during
    // construction. The first path is never created, so the search must go past it to the second.
    ScopedPresetPaths paths({dir.filePath("missing.so"), scinterface, QString()});
    TestWindow win = fresh_window();
    QCOMPARE(win.w->cmb_preset->currentText(), kScInterface);
    QCOMPARE(win.w->ed_lib->text(), scinterface);
    const QStringList lines = win.w->log->toPlainText().split('\n');
    const qsizetype detected = lines.indexOf("Auto-detekcija middleware-a: " + kScInterface);
    // This check cannot be dropped in favour of the last one: a missing line gives -1, which is
    // also smaller than lines.size() - 1.
    QVERIFY(detected >= 0);
    QVERIFY(lines.last().startsWith("Log fajl: "));
    QVERIFY(detected < lines.size() - 1);
  }

  void stored_settings_prevent_autodetection() {
    QTemporaryDir dir;
    const QString scinterface = dir.filePath("cvP11eID.so");
    write_file(scinterface);
    // The SCInterface file exists here, so detection would succeed if it ran. Only the stored
    // preset can account for the missing log line.
    ScopedPresetPaths paths({QString(), scinterface, QString()});
    {
      QSettings s("Velmora", "Velmora");
      // Clearing first leaves "preset" as the only stored value, which shows that this one key is
      // enough to hold detection back.
      s.clear();
      s.setValue("preset", kManual);
    }
    auto fake = std::make_unique<FakeDialogs>();
    // The window is constructed directly, so that its constructor meets the settings written just
    // above. It takes ownership of the dialogs, and no pointer is kept because this test neither
    // queues nor inspects any.
    Mendrel w(std::move(fake));
    QCOMPARE(w.cmb_preset->currentText(), kManual);
    QVERIFY(!w.log->toPlainText().contains("Auto-detekcija"));
  }

  void browse_for_a_module() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    FakeDialogs& d = *win.dialogs;
    // Answers are queued before the click, because the dialog is asked and answered inside the
    // click handler. Each answer serves one dialog; a dialog that finds the queue empty counts as
    // cancelled.
    d.file_answers.push_back("/opt/vendor/libp11.so");
    w.btn_lib->click();
    QCOMPARE(d.shown.size(), 1);
    QCOMPARE(d.shown[0].kind, QString("open_file"));
    QCOMPARE(d.shown[0].title, QString("Izaberi PKCS#11 biblioteku"));
    QCOMPARE(d.shown[0].text, QString());  // start directory
    QCOMPARE(d.shown[0].informative, QString("Biblioteke (*.dll *.so *.dylib);;Svi fajlovi (*)"));
    // The chosen path is taken over without a check that the file exists; a missing module is
    // reported later, by load_slots() or _collect_cert().
    QCOMPARE(w.ed_lib->text(), QString("/opt/vendor/libp11.so"));
    QCOMPARE(w.cmb_preset->currentText(), kSafeNet);
    QCOMPARE(w._middleware_hint(), kHintSafeNet);  // the hint follows the preset, not the path
    w._browse_lib();                               // cancelled
    QCOMPARE(w.ed_lib->text(), QString("/opt/vendor/libp11.so"));
  }

  void browse_for_a_pkcs12_file() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    FakeDialogs& d = *win.dialogs;
    w.ed_p12->setText("/old.p12");
    w._browse_p12();  // cancelled
    QCOMPARE(w.ed_p12->text(), QString("/old.p12"));
    d.file_answers.push_back("/home/marko/potpis.pfx");
    w.btn_p12->click();
    QCOMPARE(w.ed_p12->text(), QString("/home/marko/potpis.pfx"));
    // The cancelled dialog is recorded too, so both calls appear in the list, and the loop holds
    // them to the same title, start directory and filter.
    QCOMPARE(d.shown.size(), 2);
    for (const ShownBox& box : d.shown) {
      QCOMPARE(box.kind, QString("open_file"));
      QCOMPARE(box.title, QString("Izaberi certifikat"));
      QCOMPARE(box.text, QString());
      QCOMPARE(box.informative, QString("PKCS#12 (*.p12 *.pfx)"));
    }
  }

  void pin_dialog() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    FakeDialogs& d = *win.dialogs;

    w.rb_p12->setChecked(true);
    // With a PKCS#12 source no token PIN is needed, so the call succeeds at once, with no dialog
    // and with ed_pin still empty.
    QVERIFY(w._ensure_pin());
    QVERIFY(d.shown.isEmpty());

    w.rb_p11->setChecked(true);
    d.password_answers.push_back(std::nullopt);  // cancelled
    QVERIFY(!w._ensure_pin());
    QCOMPARE(w.ed_pin->text(), QString());
    // An accepted but empty answer is distinct from nullopt, yet it is refused the same way: the
    // call returns false and the field stays empty.
    d.password_answers.push_back(QString());  // accepted empty
    QVERIFY(!w._ensure_pin());
    QCOMPARE(w.ed_pin->text(), QString());
    d.password_answers.push_back(QString(" 12 34 "));
    QVERIFY(w._ensure_pin());
    // The PIN is kept exactly as typed, surrounding spaces included, unlike the paths, which are
    // trimmed.
    QCOMPARE(w.ed_pin->text(), QString(" 12 34 "));
    QCOMPARE(d.shown.size(), 3);
    for (const ShownBox& box : d.shown) {
      QCOMPARE(box.kind, QString("password"));
      QCOMPARE(box.title, QString("PIN tokena"));
      QCOMPARE(box.text, QString("Unesi PIN tokena (potreban za pristup privatnom ključu):"));
    }
    // A filled ed_pin is the only memory of an earlier answer. While it holds text no dialog
    // appears, so the count stays at 3; clearing it brings the question back and the count to 4.
    QVERIFY(w._ensure_pin());  // not asked again
    QCOMPARE(d.shown.size(), 3);
    w.ed_pin->clear();
    QVERIFY(!w._ensure_pin());  // asked again once emptied; no answer queued
    QCOMPARE(d.shown.size(), 4);
  }

  void middleware_hint_follows_the_preset() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QCOMPARE(w._middleware_hint(), kHintSafeNet);
    w.cmb_preset->setCurrentText(kScInterface);
    QCOMPARE(w._middleware_hint(), kHintScInterface);
    w.cmb_preset->setCurrentText(kManual);
    QCOMPARE(w._middleware_hint(), kHintOther);
    // This item is not among the presets and shares the word "lična" with the SCInterface entry.
    // Getting the same hint shows that the choice follows the wording of the current item, not its
    // index or path.
    w.cmb_preset->addItem("Čitač za lična dokumenta");
    w.cmb_preset->setCurrentText("Čitač za lična dokumenta");
    QCOMPARE(w._middleware_hint(), kHintScInterface);
  }

  void slot_listing_refuses_a_missing_module_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("preset");
    // Input of spaces only is trimmed to nothing and shown as "(prazno)", so that the message
    // never ends in a blank path. Each row uses a different preset, and so a different hint in the
    // box.
    QTest::newRow("empty") << "   "
                           << "(prazno)" << 2;
    QTest::newRow("missing file") << " /nema/takvog/modula.so "
                                  << "/nema/takvog/modula.so" << 0;
    // A folder exists on disk but is not a file, so it is refused like a missing path.
    QTest::newRow("a folder") << QDir::tempPath() << QDir::tempPath() << 1;
  }
  void slot_listing_refuses_a_missing_module() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, preset);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    // The preset is set first, since a change of preset would replace the path typed below.
    w.cmb_preset->setCurrentIndex(preset);
    // A slot left from an earlier listing makes it visible that a refusal leaves the list as it
    // was.
    w.cmb_slot->addItem("7 — stari", 7);
    w.ed_lib->setText(typed);
    QVERIFY(!w.load_slots());
    QCOMPARE(win.dialogs->shown.size(), 1);
    const ShownBox& box = win.dialogs->shown[0];
    QCOMPARE(box.kind, QString("critical"));
    QCOMPARE(box.title, QString("Middleware nije pronađen"));
    // The box shows the trimmed path: " /nema/takvog/modula.so " appears without its spaces. The
    // hint is taken from the window itself, because its wording is covered by the hint test.
    QCOMPARE(box.text, "PKCS#11 biblioteka (DLL) nije pronađena na putanji:\n" + shown + "\n\n" +
                           w._middleware_hint());
    QCOMPARE(w.cmb_slot->count(), 1);
    QCOMPARE(w.cmb_slot->itemText(0), QString("7 — stari"));
  }

  void slot_listing_reports_a_module_that_does_not_load() {
    QTemporaryDir dir;
    const QString not_a_module = dir.filePath("eTPKCS11.dll");
    // The file exists, so it passes the path check, and the failure comes only when it is loaded
    // as a library. That is why the box title is "Slot" and not "Middleware nije pronađen".
    write_file(not_a_module, "this is not a shared library");
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.cmb_slot->addItem("0 — stari", 0);
    w.ed_lib->setText(not_a_module);
    QVERIFY(!w.load_slots());
    QCOMPARE(win.dialogs->shown.size(), 1);
    const ShownBox& box = win.dialogs->shown[0];
    QCOMPARE(box.kind, QString("critical"));
    QCOMPARE(box.title, QString("Slot"));
    QVERIFY2(box.text.startsWith("Ne mogu pročitati slotove:\n"), qPrintable(box.text));
    // The rest of the text comes from the failed load and can differ between systems, so only its
    // shape is checked: not empty, no error kind in front and no advice section.
    const QString message = box.text.mid(QString("Ne mogu pročitati slotove:\n").size());
    QVERIFY(!message.isEmpty());
    QVERIFY2(!message.startsWith("Pkcs11Error"), "the message stands alone, without its kind");
    QVERIFY(!message.contains("Šta uraditi"));
    QCOMPARE(w.cmb_slot->count(), 1);
  }

  void current_slot_index() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    // An empty list has no current item, which gives an absent value rather than 0, a number a
    // real slot can have.
    QVERIFY(!w._current_slot_index());
    w.cmb_slot->addItem("0 — A", 0);
    w.cmb_slot->addItem("5 — B", 5);
    w.cmb_slot->setCurrentIndex(1);
    // The result is the number stored with the item, not its row: the second item is at row 1 but
    // yields 5.
    QCOMPARE(w._current_slot_index().value_or(-1), 5);
    w.cmb_slot->setCurrentIndex(-1);
    QVERIFY(!w._current_slot_index());
  }

  void collect_pkcs12() {
    QTemporaryDir dir;
    const QString p12 = dir.filePath("potpis.p12");
    // The single byte is no valid PKCS#12 container, yet collecting succeeds below.
    // _collect_cert() checks only that the file is there; it does not open the container or try
    // the password.
    write_file(p12);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.rb_p12->setChecked(true);

    w.ed_p12->setText("  ");
    QCOMPARE(collect_failure(w), QString("PKCS#12 fajl nije pronađen."));
    w.ed_p12->setText(dir.filePath("nema.p12"));
    QCOMPARE(collect_failure(w), QString("PKCS#12 fajl nije pronađen."));
    w.ed_p12->setText(dir.path());
    QCOMPARE(collect_failure(w), QString("PKCS#12 fajl nije pronađen."));

    // The path loses its surrounding spaces while the password keeps them, since spaces may belong
    // to a password.
    w.ed_p12->setText("  " + p12 + " ");
    w.ed_p12_pass->setText(" lozinka č ");
    const pades_core::CertConfig cfg = w._collect_cert();
    QCOMPARE(cfg.mode, std::string("pkcs12"));
    QCOMPARE(QString::fromStdString(cfg.pkcs12_file), p12);
    QCOMPARE(QString::fromStdString(cfg.pkcs12_pass), QString(" lozinka č "));
    // The fields of the other source stay empty, so the configuration describes one key source
    // only.
    QVERIFY(cfg.pkcs11_lib.empty() && !cfg.slot_index && cfg.user_pin.empty());
    QVERIFY(win.dialogs->shown.isEmpty());
  }

  // The failures are met in the order in which they are checked: library, then slot, then
  // certificate. Each step repairs the previous cause so that the next one can surface.
  void collect_pkcs11_failures() {
    QTemporaryDir dir;
    const QString module = dir.filePath("module.so");
    write_file(module);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;

    w.ed_lib->setText("");
    QCOMPARE(collect_failure(w), "PKCS#11 biblioteka (DLL) nije pronađena.\n\n" + kHintSafeNet);
    w.cmb_preset->setCurrentText(kScInterface);
    w.ed_lib->setText(dir.filePath("nema.dll"));
    QCOMPARE(collect_failure(w), "PKCS#11 biblioteka (DLL) nije pronađena.\n\n" + kHintScInterface);
    QVERIFY(win.dialogs->shown.isEmpty());

    w.ed_lib->setText(module);
    // Filling the list by hand also keeps _collect_cert() from reading slots out of the dummy
    // module, which would show a box and break the last check here.
    w.cmb_slot->addItem("0 — A", 0);
    w.cmb_slot->addItem("1 — B", 1);
    // With two slots and none current the choice is ambiguous, so collecting refuses instead of
    // taking the first.
    w.cmb_slot->setCurrentIndex(-1);
    QCOMPARE(collect_failure(w),
             QString("Postoji više slotova — izaberi slot iz liste (dugme ↻) pa pokušaj ponovo."));

    w.cmb_slot->setCurrentIndex(1);
    QCOMPARE(collect_failure(w), kNoCertChosen);
    // As the first item in an empty box it becomes current by itself. A certificate with neither
    // id nor label cannot be located on the token, so it counts as none chosen.
    add_cert_item(w.cmb_cert, "(certifikat)", {});  // neither id nor label
    QCOMPARE(collect_failure(w), kNoCertChosen);
    // An item without user data must end in the same message instead of being used through its
    // visible text.
    w.cmb_cert->addItem("text without data");
    w.cmb_cert->setCurrentIndex(1);
    QCOMPARE(collect_failure(w), kNoCertChosen);
    QVERIFY(win.dialogs->shown.isEmpty());
  }

  void collect_pkcs11() {
    QTemporaryDir dir;
    const QString module = dir.filePath("module.so");
    write_file(module);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.ed_lib->setText(" " + module + "\t");
    w.ed_pin->setText(" 0000 ");
    w.cmb_slot->addItem("4 — TOKEN", 4);
    // The fields are id, label and name, in that order. The first two reach the configuration as
    // cert_id_hex and cert_label.
    add_cert_item(w.cmb_cert, "IDENTITET", {"02", "Identitet", "Marko (IDENTITET)"});
    add_cert_item(w.cmb_cert, "POTPIS", {"01", "Potpis", "Marko (POTPIS)"});
    // The second item is selected on purpose: taking the first one regardless of the selection
    // would give "02" and "Identitet".
    w.cmb_cert->setCurrentIndex(1);
    pades_core::CertConfig cfg = w._collect_cert();
    QCOMPARE(cfg.mode, std::string("pkcs11"));
    QCOMPARE(QString::fromStdString(cfg.pkcs11_lib), module);
    QCOMPARE(cfg.slot_index.value_or(-1), 4);
    QCOMPARE(cfg.user_pin, std::string(" 0000 "));
    QCOMPARE(cfg.cert_id_hex, std::string("01"));
    QCOMPARE(cfg.cert_label, std::string("Potpis"));
    QVERIFY(cfg.token_label.empty() && cfg.key_label.empty() && cfg.pkcs12_file.empty() &&
            cfg.pkcs12_pass.empty());

    // One slot and none current: the slot stays absent, which is no failure.
    w.cmb_slot->setCurrentIndex(-1);
    // A label without an id is enough to identify the certificate; the id simply stays empty in
    // the result.
    add_cert_item(w.cmb_cert, "label only", {"", "samo-oznaka", ""});
    w.cmb_cert->setCurrentIndex(2);
    cfg = w._collect_cert();
    QVERIFY(!cfg.slot_index);
    QCOMPARE(cfg.cert_id_hex, std::string());
    QCOMPARE(cfg.cert_label, std::string("samo-oznaka"));
    QVERIFY(win.dialogs->shown.isEmpty());
  }

  void collect_reads_the_slots_when_the_list_is_empty() {
    // The module exists but does not load: load_slots shows its own box, and the missing
    // certificate decides.
    QTemporaryDir dir;
    const QString module = dir.filePath("module.so");
    write_file(module, "not a library");
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.ed_lib->setText(module);
    // A failed slot listing does not end the collection. It goes on without a slot and stops at
    // the certificate, so the user gets the "Slot" box and the caller gets the exception.
    QCOMPARE(collect_failure(w), kNoCertChosen);
    QCOMPARE(win.dialogs->shown.size(), 1);
    QCOMPARE(win.dialogs->shown[0].title, QString("Slot"));
  }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included
// below, after the class definition; without it the Q_OBJECT members would be left undefined at
// link time.
VELMORA_QTEST_MAIN(TestKeySource)
#include "test_keysource.moc"
