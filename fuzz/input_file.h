// The core's readers take a path: each fuzz input goes to one file of this process, removed
// when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

inline const std::string& input_path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velmora-fuzz-" + std::to_string(getpid()) +
           ".pdf";
  }();
  return path;
}

// Writes the input to input_path() and returns that path.
inline const std::string& write_input(const uint8_t* data, size_t size) {
  static const bool cleanup = std::atexit([] { std::remove(input_path().c_str()); }) == 0;
  (void)cleanup;
  FILE* f = std::fopen(input_path().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return input_path();
}

}  // namespace fuzz_support
