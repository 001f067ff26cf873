// libFuzzer target: verify_pdf on arbitrary bytes. It must return (absent or a list) for every
// input, without crash, hang, leak or undefined behaviour.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pades_core/signature_info.h"

namespace {

// verify_pdf reads a path, so each input goes to one file of this process.
const std::string& input_path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velmora-fuzz-" + std::to_string(getpid()) +
           ".pdf";
  }();
  return path;
}

void remove_input() { std::remove(input_path().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool cleanup = std::atexit(remove_input) == 0;
  (void)cleanup;
  FILE* f = std::fopen(input_path().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const auto result = pades_core::verify_pdf(input_path());
  // Every record's texts are touched, so a bad string shows up here.
  size_t total = 0;
  if (result)
    for (const auto& info : *result)
      total += info.field.size() + info.signer.size() + info.when.size() + info.issuer.size() +
               info.serial.size() + info.valid_from.size() + info.ts_time.size() +
               info.reason.size() + info.subfilter.size() + info.signer_full.size();
  return total == SIZE_MAX ? 1 : 0;
}
