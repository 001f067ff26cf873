#include "open_external.h"

#include <QProcess>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

bool open_with_desktop(const QString& path, QString* error) {
  auto rc = reinterpret_cast<intptr_t>(ShellExecuteW(
      nullptr, L"open", reinterpret_cast<LPCWSTR>(path.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc > 32) return true;
  if (error) *error = QStringLiteral("ShellExecute greška %1").arg(rc);
  return false;
}
#else
bool open_with_desktop(const QString& path, QString* error) {
  // Started directly, never through a shell, with the path as its only argument.
  if (QProcess::startDetached(QStringLiteral("xdg-open"), {path})) return true;
  if (error) *error = QStringLiteral("Ne mogu pokrenuti xdg-open");
  return false;
}
#endif
