#include "base/open_external.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h: shellapi.h needs its types.
#include <shellapi.h>

bool open_with_desktop(const QString& path, QString* error) {
  // The shell does what a double-click in the file manager does; without SEE_MASK_FLAG_NO_UI
  // it would show its own box as well as ours.
  const std::wstring wpath = path.toStdWString();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wpath.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return true;
  const DWORD code = GetLastError();
  if (error != nullptr) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    *error = n > 0 ? QString::fromWCharArray(buffer, static_cast<int>(n)).trimmed()
                   : QStringLiteral("Windows greška %1").arg(code);
    if (buffer != nullptr) LocalFree(buffer);
  }
  return false;
}
#else
#include <QProcess>

bool open_with_desktop(const QString& path, QString* error) {
  // Started directly, never through a shell, with the path as its only argument; its own
  // result is not awaited.
  QProcess process;
  process.setProgram(QStringLiteral("xdg-open"));
  process.setArguments({path});
  process.setStandardInputFile(QProcess::nullDevice());
  if (process.startDetached()) return true;
  if (error != nullptr)
    *error = QStringLiteral("Ne mogu pokrenuti xdg-open: ") + process.errorString();
  return false;
}
#endif
