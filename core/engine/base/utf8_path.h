// File system paths from the core's UTF-8 texts, so that names with č or š work on Windows too.
// Every file the core opens by a name goes through here: UTF-8 inside, the wide-character
// calls of Windows at the edge, never the ANSI code page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pades_core::engine {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The UTF-8 text of a path (path::string() would give the ANSI code page's on Windows).
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Opens a file by its UTF-8 path with fopen's modes; null with errno set on failure.
std::FILE* open_file(const std::string& utf8_path, const char* mode);

// The whole of the file at a UTF-8 path, when it opens, reads to its end and holds at most
// `limit` bytes; nullopt otherwise (a folder, say). Each caller words its own error.
std::optional<std::string> read_whole_file(const std::string& utf8_path, std::uint64_t limit);

// The value of an environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> environment_text(const char* name);

}  // namespace pades_core::engine
