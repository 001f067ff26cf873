// libFuzzer target: the revocation collector's CRL checks on arbitrary bytes as the
// distribution point's reply, DER or PEM (see revocation_reply_target.h); the OCSP responder
// is unreachable, so the CRL is the only source. A collection that succeeds holds a CRL;
// anything but success or pades_core::Error is a fault.
#include "revocation_reply_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::collect_with_reply(
      fuzz_support::kCrlUrl, data, size,
      [](const auto& collected, const auto&) { return !collected.crls.empty(); });
}
