// libFuzzer target: loading a PKCS#12 file from arbitrary bytes with a password taken from the
// input (see split_pkcs12_input). Loading returns a signer, returns null (the password does not
// open the file) or throws pades_core::Error; a loaded signer signs within its stated size.
// Anything else (another exception, a crash, a leak, undefined behaviour) is a fault.
#include <cstdint>
#include <cstdlib>

#include "engine/keys/pkcs12_signer.h"
#include "fuzz_pki.h"
#include "input_file.h"
#include "pades_core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = fuzz_support::split_pkcs12_input(data, size);
  const std::string& path = fuzz_support::write_input(input.file.data(), input.file.size());
  try {
    const auto signer = pades_core::engine::Pkcs12Signer::load(path, input.password);
    if (signer) {
      if (!signer->certificate()) std::abort();
      const unsigned char message[] = "velmora fuzz";
      const auto signature = signer->sign_sha256(message);
      if (signature.empty() || signature.size() > signer->max_signature_size()) std::abort();
    }
  } catch (const pades_core::Error&) {
  }
  return 0;
}
