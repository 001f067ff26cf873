/*
 * Appends time-stamped entries to one log file for the process and composes a start-up report
 * about the program and its components. log_to_file prepares the bytes first and takes the
 * process-wide lock only for the file work, opening and closing the file for each entry. The
 * report is only returned as text; writing it to the log is up to the caller. Failures stay
 * inside: an entry is dropped, and a component whose query throws becomes a line that says so.
 */
#include "base/log.h"

#include <QtPdf/qtpdfversion.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "base/resources.h"
#include "pades_core/pades_core.h"

namespace {

#ifdef _WIN32
// Written out explicitly because the log is opened without Qt's text mode, which would otherwise
// translate line breaks.
constexpr char kLineBreak[] = "\r\n";
#else
constexpr char kLineBreak[] = "\n";
#endif

// One lock for the whole process: the existence check and the first write happen under it,
// so two threads never both write the byte order mark, and entries never interleave.
std::mutex& log_lock() {
  static std::mutex lock;
  return lock;
}

QByteArray entry_bytes(const QString& text) {
  QString body = text;
  // The order matters: pairs are reduced first, so a CR LF does not turn into two breaks.
  // "a\r\nb\rc" becomes "a\nb\nc", and only then does each line feed become the platform's break.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  body.replace(QLatin1Char('\n'), QString::fromLatin1(kLineBreak));
  const QString stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // The two-argument form of arg fills both places in one pass, so a "%1" inside the logged text
  // stays as it is.
  QByteArray bytes = QStringLiteral("[%1] %2").arg(stamp, body).toUtf8();
  bytes.append(kLineBreak);
  return bytes;
}

QString runtime_description() {
#if defined(__clang__)
  // Clang is tested first because it also defines __GNUC__, and on Windows it can define _MSC_VER.
  QString compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
  QString compiler = QStringLiteral("GCC " __VERSION__);
#elif defined(_MSC_VER)
  QString compiler = QStringLiteral("MSVC %1").arg(_MSC_FULL_VER);
#else
  QString compiler = QStringLiteral("C++");
#endif
  // Takes the two-digit year from the standard's number: 202002 / 100 is 2020, and 2020 % 100 is
  // 20.
  return compiler.simplified() + QStringLiteral(", C++%1").arg(__cplusplus / 100 % 100);
}

QString os_description() {
  return QStringLiteral("%1 (%2 %3, %4)")
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
           QSysInfo::currentCpuArchitecture())
      .simplified();
}

}  // namespace

QString log_dir() {
  QString base = qEnvironmentVariable("LOCALAPPDATA");
  if (base.isEmpty()) base = QDir::homePath();
  const QString folder = QDir(base).filePath(QStringLiteral("Velmora"));
  if (!QDir().mkpath(folder)) return QDir::toNativeSeparators(QDir::homePath());
  return QDir::toNativeSeparators(folder);
}

const QString& LOG_FILE() {
  static const QString path =
      QDir::toNativeSeparators(QDir(log_dir()).filePath(QStringLiteral("velmora.log")));
  return path;
}

void log_to_file(const QString& text) noexcept {
  try {
    // Done before the lock is taken to keep the locked part short. The time stamp is therefore
    // from before any wait, and entries of two threads can stand slightly out of time order.
    const QByteArray entry = entry_bytes(text);
    std::lock_guard<std::mutex> guard(log_lock());
    QFile file(LOG_FILE());
    // Has to be asked before open, which creates a missing file.
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QByteArray bytes;
    if (!existed) bytes.append("\xEF\xBB\xBF");
    bytes.append(entry);
    file.write(bytes);
    file.close();
  } catch (...) {
    // Logging never disturbs the program: a lost entry is accepted.
  }
}

QString _component_line(const QString& name, const std::function<std::string()>& version) {
  QString value;
  try {
    const std::string v = version();
    // simplified() folds line breaks into spaces, so that a component keeps to one line of the
    // report.
    value = v.empty() ? QStringLiteral("ok") : QString::fromStdString(v).simplified();
  } catch (const pades_core::Error& e) {
    value = QStringLiteral("NEDOSTUPAN (%1)").arg(QString::fromStdString(e.kind()));
  } catch (const std::exception& e) {
    value = QStringLiteral("NEDOSTUPAN (%1)").arg(QString::fromLatin1(typeid(e).name()));
  } catch (...) {
    value = QStringLiteral("NEDOSTUPAN (nepoznato)");
  }
  return QStringLiteral("  %1: %2").arg(name, value);
}

QString environment_report() {
  QStringList lines;
  try {
    // Qt knows the program's path only once an application object exists; before that the report
    // shows an empty one.
    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    lines
        << QStringLiteral("Velmora! start | frozen=%1")
               .arg(is_packaged() ? QStringLiteral("True") : QStringLiteral("False"))
        << QStringLiteral("  exe/skripta: ") + QDir::toNativeSeparators(exe)
        << QStringLiteral("  resursi:     ") + HERE()
        << QStringLiteral("  C++ runtime: %1 | OS: %2").arg(runtime_description(), os_description())
        << _component_line(QStringLiteral("Qt"), [] { return std::string(qVersion()); })
        << _component_line(QStringLiteral("Qt PDF (PDFium)"),
                           [] { return std::string(QTPDF_VERSION_STR); })
        << _component_line(QStringLiteral("Potpisni engine"), pades_core::engine_version)
        << _component_line(QStringLiteral("PKCS#11 sloj"), pades_core::pkcs11_layer_version)
        << _component_line(QStringLiteral("HarfBuzz"), pades_core::harfbuzz_version);
  } catch (...) {
    // The report only informs; whatever was gathered is returned.
  }
  return lines.join(QLatin1Char('\n'));
}
