// Start-up and the main window's construction: the style despite a -style option, the icon,
// the state and controls after construction, the order of the last steps as the log shows it,
// and the hand-over of paths to the desktop.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <vector>

#include "base/log.h"
#include "base/open_external.h"
#include "base/resources.h"
#include "base/widgets.h"
#include "support/fake_dialogs.h"
#include "support/isolated_env.h"
#include "window/mendrel.h"
#include "window/startup.h"

namespace {
// Filled in main() after QApplication is built and before any test runs: setup_application()
// replaces the style, so the earlier name could not be read later.
QString g_style_before_setup;

// The window receives the fake together with its ownership. `*fake` is a borrowed pointer for
// scripting answers and reading what was shown, so it must not be used once the window is gone. It
// is taken before the move, which leaves `dialogs` null.
std::unique_ptr<Mendrel> make_window(FakeDialogs** fake) {
  auto dialogs = std::make_unique<FakeDialogs>();
  *fake = dialogs.get();
  return std::make_unique<Mendrel>(std::move(dialogs));
}

// Puts the log's lines back together into entries: a line starting with '[' opens one, and other
// lines join the entry before them. Blank lines are dropped. A file that cannot be opened gives an
// empty list, on which last() must not be called.
QStringList log_entries() {
  QFile f(LOG_FILE());
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList entries;
  for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
    // The first line is accepted with or without a byte order mark left in front of it. The
    // isEmpty() test keeps last() from running on an empty list when the file begins with a
    // continuation line.
    if (line.startsWith('[') || line.startsWith(QStringLiteral("\uFEFF[")) || entries.isEmpty())
      entries << line;
    else
      entries.last() += '\n' + line;
  }
  return entries;
}
}  // namespace

class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void fusion_overrides_the_command_line_style() {
    // main() of this test passed "-style windows", which Qt honoured.
    QCOMPARE(g_style_before_setup.toLower(), QStringLiteral("windows"));
    setup_application(*qApp);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
  }

  void icon_on_application_and_window() {
    const QString icon = program_icon_path();
    QCOMPARE(icon, QDir(HERE()).filePath("icon_velmora.ico"));
    QVERIFY(!QIcon(icon).isNull());
    // With this call the test does not depend on the slot before it and can be run alone.
    setup_application(*qApp);
    QVERIFY(!QApplication::windowIcon().isNull());
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    QVERIFY(!w->windowIcon().isNull());
    // value(0) yields an invalid size when the icon has none, so the comparison fails instead of
    // reading out of range.
    QCOMPARE(w->windowIcon().availableSizes().value(0), QSize(256, 256));
  }

  void construction_sets_state_and_controls() {
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    QVERIFY(w->doc == nullptr);
    QVERIFY(!w->pdf_path);
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w->zoom, 1.5);
    QVERIFY(w->worker == nullptr);
    QVERIFY(!w->sig_page && !w->sig_pdf_box);
    QVERIFY(w->settings != nullptr);
    QCOMPARE(w->settings->organizationName(), QStringLiteral("Velmora"));
    QCOMPARE(w->settings->applicationName(), QStringLiteral("Velmora"));
    // The settings file must lie under the isolated configuration folder, or the tests would read
    // and change the user's own settings.
    QVERIFY2(w->settings->fileName().startsWith(isolated_env()->config()),
             qPrintable(w->settings->fileName()));
    const QList<const QObject*> controls = {
        w->btn_open,     w->btn_prev,   w->btn_next,  w->btn_goto,    w->spin_goto,  w->btn_zoom_in,
        w->btn_zoom_out, w->page_label, w->lbl_page,  w->rb_p11,      w->rb_p12,     w->cmb_preset,
        w->ed_lib,       w->btn_lib,    w->cmb_slot,  w->btn_slots,   w->btn_check,  w->cmb_cert,
        w->ed_pin,       w->box_p11,    w->box_p12,   w->ed_p12,      w->btn_p12,    w->ed_p12_pass,
        w->cmb_level,    w->ed_tsa,     w->ed_reason, w->ed_location, w->ed_contact, w->btn_sign,
        w->btn_siginfo,  w->btnAbout,   w->log};
    for (const QObject* c : controls) QVERIFY(c != nullptr);
    QVERIFY(!w->isVisible());  // built, not shown
    QVERIFY(fake->shown.isEmpty());
  }

  void report_then_log_file_line_come_last() {
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    // The panel's last line names the log file; the report never reaches the panel.
    const QString panel = w->log->toPlainText();
    QCOMPARE(w->log->document()->lastBlock().text(), QStringLiteral("Log fajl: ") + LOG_FILE());
    QVERIFY(!panel.contains("Velmora! start"));
    // In the file: the report as one entry, then the log file's line as the last entry.
    const QStringList entries = log_entries();
    QVERIFY(entries.size() >= 2);
    QVERIFY2(entries.last().endsWith("] Log fajl: " + LOG_FILE()), qPrintable(entries.last()));
    const QString report = entries[entries.size() - 2];
    QVERIFY2(report.contains("] Velmora! start | frozen=False\n  exe/skripta: "),
             qPrintable(report));
    // Eight line breaks make nine lines, the start line included. log_entries() skips blank lines,
    // so an empty line in the report would not count.
    QCOMPARE(report.count('\n'), 8);
    QFile f(LOG_FILE());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Checked on the raw bytes, because decoding can swallow the byte order mark.
    QVERIFY(f.readAll().startsWith("\xEF\xBB\xBF["));
  }

  void log_writes_panel_and_file() {
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    const int blocks = w->log->blockCount();
    w->_log(QStringLiteral("Otvoren: a.pdf\ndrugi red"));
    // Each line of the message becomes its own block in the panel, so two lines add two, while the
    // file keeps them as one entry.
    QCOMPARE(w->log->blockCount(), blocks + 2);
    QCOMPARE(w->log->document()->lastBlock().text(), QStringLiteral("drugi red"));
    QVERIFY(!w->log->toPlainText().contains("] Otvoren"));  // no time stamp in the panel
    QVERIFY(log_entries().last().endsWith("] Otvoren: a.pdf\ndrugi red"));
  }

  void about_button_opens_the_about_dialog() {
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    w->btnAbout->click();
    QCOMPARE(fake->of_kind("dialog").size(), 1);
    QCOMPARE(fake->of_kind("dialog")[0].title, QStringLiteral("O programu Velmora"));
  }

  void open_external_failure_shows_otvori() {
    FakeDialogs* fake = nullptr;
    auto w = make_window(&fake);
    w->_open_external(QStringLiteral("/tmp/x.pdf"));
    QVERIFY(fake->shown.isEmpty());
    QCOMPARE(fake->opened_externally, QStringList{"/tmp/x.pdf"});
    fake->open_external_ok = false;
    w->_open_external(QStringLiteral("/nema/ga.pdf"));
    QCOMPARE(fake->shown.size(), 1);
    QCOMPARE(fake->shown[0].kind, QStringLiteral("warning"));
    QCOMPARE(fake->shown[0].title, QStringLiteral("Otvori"));
    QCOMPARE(fake->shown[0].text,
             QStringLiteral("Ne mogu otvoriti fajl:\ntest: hand-over refused"));
  }

  void xdg_open_gets_the_path_as_its_only_argument() {
    QTemporaryDir bin;
    const QString out = bin.filePath("args");
    QFile script(bin.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Every argument is written with a NUL after it, a byte no argument can contain, so a split
    // path would show. The rename at the end means a waiting reader never finds a half-written
    // file.
    script.write(
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_OUT.tmp\"\n"
        "mv \"$FAKE_OUT.tmp\" \"$FAKE_OUT\"\n");
    // Closing flushes the script, and Linux refuses to execute a file still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray old_path = qgetenv("PATH");
    // The test's folder comes first so its xdg-open wins; the system folders stay because the
    // script needs mv.
    qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    qputenv("FAKE_OUT", out.toUtf8());
    // A shell would split this name at its spaces and run the touch command inside it.
    const QString path = bin.filePath("ugovor $(touch pwned); 'a' \"b\" & č.pdf");
    QString error;
    const bool ok = open_with_desktop(path, &error);
    // Restored before the checks, since a failing QVERIFY2 leaves the function at once.
    qputenv("PATH", old_path);
    QVERIFY2(ok, qPrintable(error));
    // A successful start does not mean the script has finished, so its output is polled for up to
    // ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile args(out);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll(), path.toUtf8() + '\0');
    QVERIFY(!QFile::exists(bin.filePath("pwned")));
    QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
  }

  void without_xdg_open_the_start_failure_is_reported() {
    QTemporaryDir empty;
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    QString error;
    const bool ok = open_with_desktop(QStringLiteral("/tmp"), &error);
    qputenv("PATH", old_path);
    QVERIFY(!ok);
    // The fixed prefix is 28 characters long, so a longer text proves that a reason follows it.
    QVERIFY2(error.startsWith("Ne mogu pokrenuti xdg-open: ") && error.size() > 28,
             qPrintable(error));
  }
};

int main(int argc, char** argv) {
  // Declared before the application, so it is also destroyed after it.
  IsolatedEnv env;
  isolated_env() = &env;
  init_process_globals();
  // A style option on the command line, as a user might give it.
  std::vector<char*> qt_args(argv, argv + argc);
  char style_flag[] = "-style";
  char style_name[] = "windows";
  qt_args.push_back(style_flag);
  qt_args.push_back(style_name);
  // QApplication keeps references to the count and the array, so both must outlive it. Qt Test
  // gets the original arguments below and never sees the added style option.
  int qt_argc = static_cast<int>(qt_args.size());
  QApplication app(qt_argc, qt_args.data());
  g_style_before_setup = QApplication::style()->name();
  TestStartup tc;
  QTEST_SET_MAIN_SOURCE_PATH
  const int rc = QTest::qExec(&tc, argc, argv);
  isolated_env() = nullptr;
  return rc;
}
#include "test_startup.moc"
