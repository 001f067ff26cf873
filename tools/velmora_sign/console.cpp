#include "console.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
// After windows.h: shellapi.h needs its types.
#include <shellapi.h>
#endif

#ifdef _WIN32

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const std::u8string text = std::filesystem::path(wide[i]).u8string();
    out.emplace_back(text.begin(), text.end());
  }
  LocalFree(wide);
  return out;
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif
