#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/utf8_path.h"
#include "pades_core/pades_core.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pades_core {

std::string resource_dir() {
  std::error_code ec;
#ifdef _WIN32
  std::vector<wchar_t> buf(32768);
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0) return engine::utf8_text(std::filesystem::current_path(ec));
  std::filesystem::path exe(std::wstring(buf.data(), n));
#else
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return engine::utf8_text(std::filesystem::current_path(ec));
#endif
  return engine::utf8_text(exe.parent_path());
}

}  // namespace pades_core
