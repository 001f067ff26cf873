#include "engine/base/utf8_path.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace pades_core::engine {

#ifdef _WIN32

std::FILE* open_file(const std::string& utf8, const char* mode) {
  std::wstring wide_mode(mode, mode + std::strlen(mode));
  const auto exclusive = wide_mode.find(L'x');
  if (exclusive == std::wstring::npos) return _wfopen(utf8_path(utf8).c_str(), wide_mode.c_str());
  // The C runtime's fopen does not know "x": the file is created exclusively by _wopen.
  wide_mode.erase(exclusive, 1);
  const int fd = _wopen(utf8_path(utf8).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _wfdopen(fd, wide_mode.c_str());
  if (!file) _close(fd);
  return file;
}

std::optional<std::string> environment_text(const char* name) {
  const std::wstring wide_name = utf8_path(name).wstring();
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (!value) return std::nullopt;
  return utf8_text(std::filesystem::path(std::wstring(value)));
}

#else

std::FILE* open_file(const std::string& utf8, const char* mode) {
  return std::fopen(utf8.c_str(), mode);
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

#endif

std::optional<std::string> read_whole_file(const std::string& utf8_path, std::uint64_t limit) {
  std::FILE* file = open_file(utf8_path, "rb");
  if (!file) return std::nullopt;
  std::string text;
  char chunk[65536];
  bool whole = true;
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    if (got > limit - text.size()) {
      whole = false;
      break;
    }
    text.append(chunk, got);
  }
  if (std::ferror(file)) whole = false;
  std::fclose(file);
  if (!whole) return std::nullopt;
  return text;
}

}  // namespace pades_core::engine
