// The diagnostic log: where the file lies, its format across runs and threads, and the
// start-up environment report.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "base/resources.h"
#include "pades_core/errors.h"
#include "support/isolated_env.h"

namespace {

// The UTF-8 byte order mark is three bytes long, which is why the tests skip it with mid(3).
const QByteArray kBom("\xEF\xBB\xBF");

QByteArray read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Handles both shapes the path can have: QFile::remove deletes a file, and removeRecursively
// deletes the folder that unwritable_file_loses_entries_silently puts there, even if that test
// stopped halfway. Neither minds a missing path.
void remove_log() {
  QFile::remove(LOG_FILE());
  QDir(LOG_FILE()).removeRecursively();
}

// Sets or unsets environment variables for one scope and restores them afterwards.
class EnvOverride {
 public:
  // Remembers the value before changing it and keeps "unset" apart from "empty". The name is
  // stored as a pointer, so it must outlive this object; string literals do.
  void set(const char* name, const std::optional<QByteArray>& value) {
    saved_.append(
        {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  // Goes backwards so that a name set twice ends at its first value: with A=1 set to 2 and then 3,
  // the saved values are 1 and 2, and 1 is put back last.
  ~EnvOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        qputenv(it->first, *it->second);
      else
        qunsetenv(it->first);
    }
  }

 private:
  QList<QPair<const char*, std::optional<QByteArray>>> saved_;
};

// Matches the stamp only at the start of the text and captures the date and time. A match is 22
// characters long with its brackets and space, so capturedLength() is where the message begins.
const QRegularExpression kStamp(QStringLiteral(R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})\] )"));

}  // namespace

// The log's path is fixed once per process, so the tests share one file and each starts by
// deleting it. Most write through log_to_file and then read the raw bytes back, because the mark,
// the line breaks and the stamps are what they check. The remaining ones test the folder choice
// and the start-up report directly.
class TestLog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The isolated LOCALAPPDATA decides the file, once for the process.
    QCOMPARE(LOG_FILE(), QDir::toNativeSeparators(isolated_env()->log_file()));
    QVERIFY(QFileInfo(log_dir()).isDir());
  }
  // QtTest calls this before each test function and each data row, so every one starts without a
  // log file.
  void init() { remove_log(); }

  void log_folder_choice_data() {
    QTest::addColumn<QString>("local_app_data");  // "<unset>", "", or a path below the temp root
    QTest::addColumn<QString>("expected");        // relative to the temp root
    // The order being tested: Velmora below LOCALAPPDATA, then Velmora below the home folder if
    // the variable is unset or empty, and the bare home folder if the chosen one cannot be made.
    QTest::newRow("LOCALAPPDATA set") << "lad"
                                      << "lad/Velmora";
    QTest::newRow("LOCALAPPDATA unset") << "<unset>"
                                        << "home/Velmora";
    QTest::newRow("LOCALAPPDATA empty") << ""
                                        << "home/Velmora";
    // Nothing can be created below a regular file, so making this folder fails at its parent.
    QTest::newRow("folder cannot be made: base is a file") << "a-file/below"
                                                           << "home";
    // Here the parent is a real folder, but a file already has the name Velmora.
    QTest::newRow("folder cannot be made: Velmora is a file") << "blocked"
                                                              << "home";
  }
  void log_folder_choice() {
    QFETCH(QString, local_app_data);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QDir(root.path()).mkpath("home");
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    QFile(root.filePath("a-file")).open(QIODevice::WriteOnly);
    QDir(root.path()).mkpath("blocked");
    QFile(root.filePath("blocked/Velmora")).open(QIODevice::WriteOnly);
    // Declared after root, so the variables are restored before the temporary folder is deleted.
    EnvOverride env;
    env.set("HOME", root.filePath("home").toUtf8());
    // Unset and empty are separate rows, so the variable is removed in one case and set to an
    // empty value in the other.
    if (local_app_data == "<unset>")
      env.set("LOCALAPPDATA", std::nullopt);
    else
      env.set("LOCALAPPDATA",
              local_app_data.isEmpty() ? QByteArray() : root.filePath(local_app_data).toUtf8());
    const QString dir = log_dir();
    QCOMPARE(dir, QDir::toNativeSeparators(root.filePath(expected)));
    QVERIFY(QFileInfo(dir).isDir());
    // The last fallback uses the home folder itself and does not try a Velmora folder there first.
    if (expected == "home") QVERIFY(!QFileInfo::exists(root.filePath("home/Velmora")));
    // The log file of this process was fixed once and does not follow.
    QCOMPARE(LOG_FILE(), QDir::toNativeSeparators(isolated_env()->log_file()));
  }

  void byte_order_mark_only_for_a_new_file() {
    log_to_file(QStringLiteral("prvo pokretanje"));
    QByteArray bytes = read_all(LOG_FILE());
    QVERIFY(bytes.startsWith(kBom));
    // A second run appends to the file that now exists.
    log_to_file(QStringLiteral("drugo pokretanje"));
    bytes = read_all(LOG_FILE());
    QVERIFY(bytes.startsWith(kBom));
    // The first check alone would also pass if each run wrote its own mark; the count rules that
    // out.
    QCOMPARE(bytes.count(kBom), 1);
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("] prvo pokretanje"));
    QVERIFY(lines[1].endsWith("] drugo pokretanje"));
  }

  // The mark depends on whether the file exists, not on its size: an empty file that is already
  // there gets none.
  void existing_empty_file_gets_no_mark() {
    QFile f(LOG_FILE());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    log_to_file(QStringLiteral("Log fajl: x"));
    const QByteArray bytes = read_all(LOG_FILE());
    QVERIFY(!bytes.contains(kBom));
    QVERIFY(bytes.startsWith("["));
  }

  // Existence is looked up again for each entry, so a file deleted while the program runs starts
  // afresh with its mark.
  void deleted_file_is_made_again_with_mark() {
    log_to_file(QStringLiteral("a"));
    QVERIFY(QFile::remove(LOG_FILE()));
    log_to_file(QStringLiteral("b"));
    const QByteArray bytes = read_all(LOG_FILE());
    QVERIFY(bytes.startsWith(kBom));
    QVERIFY(bytes.endsWith("] b\n"));
  }

  void entry_format() {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    log_to_file(QStringLiteral("Pečat — prikazuje se: ✔ „potpisnik“"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QString text = QString::fromUtf8(read_all(LOG_FILE()).mid(3));
    const auto m = kStamp.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
    // The stamp has whole seconds, so the lower bound is cut to the start of its second. An entry
    // written at 12:00:05.700 is stamped 12:00:05 and is accepted from 12:00:04 on.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    // Everything after the stamp must be the message and one line break, so non-ASCII characters
    // have to survive unchanged.
    QCOMPARE(text.mid(m.capturedLength()), QStringLiteral("Pečat — prikazuje se: ✔ „potpisnik“\n"));
  }

  // The three kinds of line break must all give the same bytes in the file.
  void multi_line_text_is_one_entry_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("LF") << QStringLiteral("GREŠKA pri potpisivanju:\ndrugi red\ntreći red");
    QTest::newRow("CR LF") << QStringLiteral("GREŠKA pri potpisivanju:\r\ndrugi red\r\ntreći red");
    QTest::newRow("CR") << QStringLiteral("GREŠKA pri potpisivanju:\rdrugi red\rtreći red");
  }
  void multi_line_text_is_one_entry() {
    QFETCH(QString, text);
    log_to_file(text);
    const QByteArray bytes = read_all(LOG_FILE()).mid(3);
    QVERIFY(!bytes.contains('\r'));  // this platform's line break is LF
    const QStringList lines = QString::fromUtf8(bytes).split('\n');
    QCOMPARE(lines.size(), 4);  // three lines and the empty rest after the last break
    QVERIFY(kStamp.match(lines[0]).hasMatch());
    QVERIFY(lines[0].endsWith("] GREŠKA pri potpisivanju:"));
    QCOMPARE(lines[1], QStringLiteral("drugi red"));
    QCOMPARE(lines[2], QStringLiteral("treći red"));
    // The message contains no bracket of its own, so a single one proves that the continuation
    // lines carry no stamp.
    QCOMPARE(bytes.count('['), 1);
  }

  void two_threads_write_whole_entries() {
    constexpr int kEntries = 400;
    // kEntries is a constexpr, so the lambda can use it without a capture.
    std::thread worker([] {
      for (int i = 0; i < kEntries; ++i)
        log_to_file(QStringLiteral("GREŠKA pri potpisivanju:\nW%1 uzrok\nW%1 mjesto").arg(i));
    });
    for (int i = 0; i < kEntries; ++i) log_to_file(QStringLiteral("Otvoren: G%1").arg(i));
    // Both writers must be done before the file is read and counted.
    worker.join();

    const QByteArray bytes = read_all(LOG_FILE());
    // Both threads may start while the file is missing, yet only one mark may be written.
    QCOMPARE(bytes.count(kBom), 1);
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split('\n', Qt::SkipEmptyParts);
    // Each worker entry has three lines and each entry of this thread has one: 400 * 3 + 400 =
    // 1600.
    QCOMPARE(lines.size(), kEntries * 4);
    int worker_seen = 0, gui_seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
      // Every pass starts at the first line of an entry, so a missing stamp here means that an
      // entry was torn apart.
      QVERIFY2(kStamp.match(lines[i]).hasMatch(), qPrintable(lines[i]));
      if (lines[i].endsWith("] GREŠKA pri potpisivanju:")) {
        const QString n = lines[i + 1].section(' ', 0, 0);
        QCOMPARE(lines[i + 1], n + " uzrok");
        QCOMPARE(lines[i + 2], n + " mjesto");
        // The counters require each thread's entries in the order written, W0, W1 and so on, while
        // the mixing of the two threads is left open.
        QCOMPARE(n, QStringLiteral("W%1").arg(worker_seen++));
        // Skips the two continuation lines; the loop's own increment then moves to the next entry.
        i += 2;
      } else {
        QVERIFY(lines[i].endsWith(QStringLiteral("] Otvoren: G%1").arg(gui_seen++)));
      }
    }
    QCOMPARE(worker_seen, kEntries);
    QCOMPARE(gui_seen, kEntries);
  }

  void unwritable_file_loses_entries_silently() {
    // A folder where the file should be cannot be opened for appending, even by root.
    QVERIFY(QDir().mkpath(LOG_FILE()));
    log_to_file(QStringLiteral("izgubljeno"));
    QVERIFY(QFileInfo(LOG_FILE()).isDir());
    QVERIFY(QDir(LOG_FILE()).isEmpty());
    // The folder has to go before the next write, or that one would be lost as well.
    QVERIFY(QDir(LOG_FILE()).removeRecursively());
    // Later appends try again from the start.
    log_to_file(QStringLiteral("ponovo"));
    const QByteArray bytes = read_all(LOG_FILE());
    QVERIFY(bytes.startsWith(kBom));
    QVERIFY(!bytes.contains("izgubljeno"));
    QVERIFY(bytes.endsWith("] ponovo\n"));
  }

  void environment_report_shape() {
    const QString report = environment_report();
    QVERIFY(!report.endsWith('\n'));
    const QStringList lines = report.split('\n');
    // Four fixed lines and five components.
    QCOMPARE(lines.size(), 9);
    // Tests run from the build tree: a development run.
    QCOMPARE(lines[0], QStringLiteral("Velmora! start | frozen=False"));
    QCOMPARE(lines[1], QStringLiteral("  exe/skripta: ") +
                           QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    QCOMPARE(lines[2], QStringLiteral("  resursi:     ") + HERE());
    // The runtime label is padded to the 15 characters of the two labels above.
    QVERIFY2(QRegularExpression(R"(^  \S[^|]*: \S.* \| OS: \S.+$)").match(lines[3]).hasMatch(),
             qPrintable(lines[3]));
    // The colon stands at offset 13, so the value starts at 15, in line with "  resursi:     ",
    // which is 2 + 8 + 5 characters.
    QCOMPARE(lines[3].indexOf(": ") + 2, 15);
    const QStringList names = {"Qt", "Qt PDF (PDFium)", "Potpisni engine", "PKCS#11 sloj",
                               "HarfBuzz"};
    for (int i = 0; i < names.size(); ++i) {
      QVERIFY2(lines[4 + i].startsWith("  " + names[i] + ": "), qPrintable(lines[4 + i]));
      QVERIFY2(!lines[4 + i].contains("NEDOSTUPAN"), qPrintable(lines[4 + i]));
      // Two leading spaces and ": " add four characters to the name, so a longer line has a value
      // after it.
      QVERIFY(lines[4 + i].length() > names[i].length() + 4);
    }
    QVERIFY(lines[4].contains(qVersion()));
    QVERIFY(lines[6].contains("qpdf") && lines[6].contains("OpenSSL"));
    QVERIFY(QRegularExpression(R"(\d+\.\d+\.\d+$)").match(lines[8]).hasMatch());
  }

  void component_line_cases_data() {
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("expected");
    QTest::newRow("version") << 0 << "  Dio: 1.2.3";
    QTest::newRow("present without version") << 1 << "  Dio: ok";
    QTest::newRow("our error kind") << 2 << "  Dio: NEDOSTUPAN (Pkcs11Error)";
    QTest::newRow("anything thrown") << 3 << "  Dio: NEDOSTUPAN (nepoznato)";
    // The line break in the version becomes a space, which keeps the report at one line per
    // component.
    QTest::newRow("version on two lines") << 4 << "  Dio: 1.2 build 7";
  }
  void component_line_cases() {
    QFETCH(int, behaviour);
    QFETCH(QString, expected);
    const auto query = [behaviour]() -> std::string {
      switch (behaviour) {
        case 0:
          return "1.2.3";
        case 1:
          return "";
        case 2:
          // The report names the kind of this error and leaves out its message.
          throw pades_core::Pkcs11Error("cannot load module: CKR_GENERAL_ERROR");
        case 3:
          // Not derived from std::exception, so only a catch-all handler can turn it into
          // "nepoznato".
          throw 42;
        default:
          return "1.2\nbuild 7";
      }
    };
    QCOMPARE(_component_line("Dio", query), expected);
    // The explicit return type is needed: a lambda that only throws would be deduced as void. The
    // text between the brackets is not compared, only the frame around it.
    const QString std_error =
        _component_line("Dio", []() -> std::string { throw std::runtime_error("dlopen failed"); });
    QVERIFY(std_error.startsWith("  Dio: NEDOSTUPAN (") && std_error.endsWith(")"));
  }

  void packaged_or_development_run() {
    QVERIFY(!is_packaged());
    // The tests run from the build tree, so the marker file is found there, while a fresh
    // temporary folder has none.
    QVERIFY(_is_build_tree(HERE()));
    QTemporaryDir install;
    QVERIFY(!_is_build_tree(install.path()));
    QDir(install.path()).mkpath(BUILD_TREE_MARKER);  // a folder is no marker
    QVERIFY(!_is_build_tree(install.path()));
  }
};

VELMORA_QTEST_MAIN(TestLog)
#include "test_log.moc"
