// The middleware presets on systems other than Windows, offscreen: each preset keeps its name
// and Windows path and also finds its vendor's modules there; OpenSC and the p11-kit proxy are
// offered where found. Module files are the test's own, except for the check of the real
// OpenSC module that this machine's test environment has.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "signing/presets.h"
#include "window/mendrel.h"

namespace {

const QString kSafeNet = "SafeNet Authentication Client (CoreIT / Pošta CG)";
const QString kScInterface = "SCInterface middleware (MUP — lična karta)";
const QString kManual = "Drugo / ručno (Browse...)";
const QString kOpenSc = "OpenSC (opensc-pkcs11.so)";
const QString kP11Kit = "p11-kit proxy (p11-kit-proxy.so)";

QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

}  // namespace

class PresetsOtherSystemsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString file(const QString& name) const { return dir_.filePath(name); }
  QString made(const QString& name) {
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("module");
    return file(name);
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void builtin_lists_name_each_vendors_linux_modules() {
    const auto defaults = default_other_system_modules();
    ScopedOtherSystemModules builtin(defaults);
    const QStringList safenet = preset_other_system_modules(kSafeNet);
    QVERIFY(safenet.contains("/usr/lib/libeTPkcs11.so"));
    QVERIFY(!preset_other_system_modules(kScInterface).isEmpty());
    QVERIFY(preset_other_system_modules(kOpenSc).contains(
        "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"));
    QVERIFY(preset_other_system_modules(kP11Kit).contains(
        "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"));
    QVERIFY(preset_other_system_modules(kManual).isEmpty());
    // Every module of a preset is a file of that preset's own kind.
    for (const QString& path : preset_other_system_modules(kOpenSc))
      QVERIFY(path.endsWith("/opensc-pkcs11.so"));
    for (const QString& path : preset_other_system_modules(kP11Kit))
      QVERIFY(path.endsWith("/p11-kit-proxy.so"));
    // The table keeps its names and Windows paths.
    QCOMPARE(PKCS11_PRESETS()[0].second, QString("C:\\Windows\\System32\\eTPKCS11.dll"));
    QCOMPARE(PKCS11_PRESETS()[1].second, QString("C:\\Windows\\System32\\cvP11eID.dll"));
  }

  void preset_takes_the_first_linux_module_found_else_the_windows_path_data() {
    QTest::addColumn<QStringList>("safenet_modules");  // "+name": made, "-name": missing
    QTest::addColumn<QString>("expected");             // file name, or "windows"
    QTest::newRow("none found") << QStringList{"-a.so", "-b.so"} << "windows";
    QTest::newRow("second found") << QStringList{"-a.so", "+b.so"} << "b.so";
    QTest::newRow("first of two") << QStringList{"+c.so", "+d.so"} << "c.so";
    QTest::newRow("no list") << QStringList{} << "windows";
  }
  void preset_takes_the_first_linux_module_found_else_the_windows_path() {
    QFETCH(QStringList, safenet_modules);
    QFETCH(QString, expected);
    QStringList paths;
    for (const QString& m : safenet_modules)
      paths << (m.startsWith('+') ? made(m.mid(1)) : file(m.mid(1)));
    ScopedOtherSystemModules modules({{kSafeNet, paths}});
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.cmb_preset->setCurrentText(kScInterface);
    w.cmb_preset->setCurrentText(kSafeNet);  // through the wiring
    QCOMPARE(w.ed_lib->text(), expected == "windows"
                                   ? QString("C:\\Windows\\System32\\eTPKCS11.dll")
                                   : file(expected));
    QCOMPARE(w.cmb_preset->currentText(), kSafeNet);
  }

  void first_start_detects_the_vendors_linux_module() {
    const QString module = made("libcvP11.so");
    ScopedOtherSystemModules modules(
        {{kScInterface, {file("libcvP11eID.so"), module}}, {kOpenSc, {made("opensc-pkcs11.so")}}});
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    // The vendor's preset comes before OpenSC, as SafeNet comes before SCInterface.
    QCOMPARE(w.cmb_preset->currentText(), kScInterface);
    QCOMPARE(w.ed_lib->text(), module);
    QVERIFY(w.log->toPlainText().contains("Auto-detekcija middleware-a: " + kScInterface));
  }

  void extra_presets_are_offered_only_where_found_data() {
    QTest::addColumn<bool>("opensc");
    QTest::addColumn<bool>("p11kit");
    QTest::newRow("neither") << false << false;
    QTest::newRow("OpenSC") << true << false;
    QTest::newRow("p11-kit") << false << true;
    QTest::newRow("both") << true << true;
  }
  void extra_presets_are_offered_only_where_found() {
    QFETCH(bool, opensc);
    QFETCH(bool, p11kit);
    QTemporaryDir own;
    const auto module = [&](const QString& name, bool present) {
      const QString path = own.filePath(name);
      if (present) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
      }
      return path;
    };
    const QString opensc_path = module("opensc-pkcs11.so", opensc);
    const QString p11kit_path = module("p11-kit-proxy.so", p11kit);
    ScopedOtherSystemModules modules({{kOpenSc, {opensc_path}}, {kP11Kit, {p11kit_path}}});
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QStringList expected{kSafeNet, kScInterface, kManual};
    if (opensc) expected << kOpenSc;
    if (p11kit) expected << kP11Kit;
    QCOMPARE(items(w.cmb_preset), expected);
    // First start: the first extra found is chosen, OpenSC before the p11-kit proxy.
    if (opensc || p11kit) {
      const QString chosen = opensc ? kOpenSc : kP11Kit;
      QCOMPARE(w.cmb_preset->currentText(), chosen);
      QCOMPARE(w.ed_lib->text(), opensc ? opensc_path : p11kit_path);
      QVERIFY(w.log->toPlainText().contains("Auto-detekcija middleware-a: " + chosen));
    } else {
      QCOMPARE(w.cmb_preset->currentText(), kSafeNet);
      QVERIFY(!w.log->toPlainText().contains("Auto-detekcija"));
    }
    if (p11kit) {
      w.cmb_preset->setCurrentText(kP11Kit);
      QCOMPARE(w.ed_lib->text(), p11kit_path);
    }
    w.cmb_preset->setCurrentText(kManual);
    QCOMPARE(w.ed_lib->text(), QString());
  }

  // The machine's own OpenSC module (the test environment installs OpenSC for its tools) is
  // found at its Debian path and is loaded and called through the window.
  void real_opensc_module_is_found_and_loads() {
    ScopedOtherSystemModules builtin(default_other_system_modules());
    if (!preset_found(kOpenSc)) QSKIP("OpenSC is not installed on this machine");
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QVERIFY(items(w.cmb_preset).contains(kOpenSc));
    w.cmb_preset->setCurrentText(kOpenSc);
    QVERIFY(w.ed_lib->text().endsWith("/opensc-pkcs11.so"));
    QVERIFY(preset_other_system_modules(kOpenSc).contains(w.ed_lib->text()));
    win.dialogs->shown.clear();
    w.load_slots();
    // The module file loads and answers: either it lists its (reader-less) slots, or, on a
    // machine without the PC/SC layer OpenSC itself needs, its own C_Initialize says no. A
    // module that cannot be loaded at all fails before C_Initialize is ever called.
    for (const auto& box : win.dialogs->shown)
      QVERIFY2(!box.text.contains("Ne mogu pročitati slotove") || box.text.contains("C_Initialize"),
               qPrintable(box.text));
  }
};

VELMORA_QTEST_MAIN(PresetsOtherSystemsTest)
#include "test_presets_other_systems.moc"
