// libFuzzer target: the signing path on arbitrary bytes as the input PDF. Each input is signed
// at B-B, invisibly, with the fuzz PKI's in-memory key into a temporary file. Signing either
// succeeds, leaving a file that begins with the untouched input, or throws pades_core::Error
// and leaves no file; the input is never modified. Anything else (another exception, a crash,
// a hang, a leak, undefined behaviour) is a fault.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_pki.h"
#include "input_file.h"
#include "pades_core/errors.h"
#include "src/pipeline.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& input = fuzz_support::write_input(data, size);
  static const std::string output = input + ".signed.pdf";
  static const bool cleanup = std::atexit([] { std::remove(output.c_str()); }) == 0;
  (void)cleanup;
  std::remove(output.c_str());

  pades_core::CertConfig cert;  // the key comes from the build function below
  pades_core::SignConfig sign;
  sign.pades_level = "B-B";
  sign.visible = false;
  sign.reason = "Fuzz";
  bool signed_ok = false;
  try {
    pades_core::_sign_pdf_with(input, output, cert, sign, [](const pades_core::CertConfig&) {
      pades_core::BuiltSigner built;
      built.signer = std::make_unique<fuzz_support::KeySigner>(fuzz_support::fuzz_pki().signer);
      return built;
    });
    signed_ok = true;
  } catch (const pades_core::Error&) {
  }

  const std::string original(reinterpret_cast<const char*>(data), size);
  if (read_file(input) != original) std::abort();                  // the input was modified
  if (std::filesystem::exists(output) != signed_ok) std::abort();  // half-written or missing
  if (signed_ok && read_file(output).compare(0, size, original) != 0) std::abort();
  std::remove(output.c_str());
  return 0;
}
