// File system paths from the core's UTF-8 texts, so that names with č or š work on Windows too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pades_core::engine {

inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace pades_core::engine
