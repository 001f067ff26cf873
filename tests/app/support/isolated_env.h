// Keeps GUI tests away from the developer's own home: HOME, LOCALAPPDATA and XDG_CONFIG_HOME
// point into a fresh temporary folder for the whole test process, so the settings store and
// the log file start empty and are removed afterwards. The machine's own PKCS#11 middleware
// (OpenSC, p11-kit) is not looked for either; a test that needs such modules names its own.
//
// Use VELMORA_QTEST_MAIN(TestClass) instead of QTEST_MAIN: it isolates the environment before
// the QApplication exists (QSettings and the log file read it once per process).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

#include "signing/presets.h"

class IsolatedEnv {
 public:
  IsolatedEnv() {
    if (!dir_.isValid()) {
      std::fprintf(stderr, "IsolatedEnv: no temporary folder\n");
      std::abort();
    }
    for (const char* sub : {"home", "localappdata", "config"}) QDir(dir_.path()).mkpath(sub);
    qputenv("HOME", home().toUtf8());
    qputenv("LOCALAPPDATA", local_app_data().toUtf8());
    qputenv("XDG_CONFIG_HOME", config().toUtf8());
  }
  IsolatedEnv(const IsolatedEnv&) = delete;
  IsolatedEnv& operator=(const IsolatedEnv&) = delete;

  QString root() const { return dir_.path(); }
  QString home() const { return dir_.filePath("home"); }
  QString local_app_data() const { return dir_.filePath("localappdata"); }
  QString config() const { return dir_.filePath("config"); }
  // Where the program's log file lies in this environment.
  QString log_file() const { return dir_.filePath("localappdata/Velmora/velmora.log"); }

 private:
  QTemporaryDir dir_;
};

// The one isolated environment of the test process, made by VELMORA_QTEST_MAIN.
inline IsolatedEnv*& isolated_env() {
  static IsolatedEnv* env = nullptr;
  return env;
}

#define VELMORA_QTEST_MAIN(TestObject)               \
  int main(int argc, char** argv) {                  \
    IsolatedEnv env;                                 \
    ScopedOtherSystemModules no_machine_modules({}); \
    isolated_env() = &env;                           \
    QApplication app(argc, argv);                    \
    app.setAttribute(Qt::AA_Use96Dpi, true);         \
    TestObject tc;                                   \
    QTEST_SET_MAIN_SOURCE_PATH                       \
    const int rc = QTest::qExec(&tc, argc, argv);    \
    isolated_env() = nullptr;                        \
    return rc;                                       \
  }
