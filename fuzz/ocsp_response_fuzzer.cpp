// libFuzzer target: the revocation collector's OCSP checks on arbitrary bytes as the
// responder's reply (see revocation_reply_target.h). A collection that succeeds has accepted
// exactly this reply; anything but success or pades_core::Error is a fault.
#include <algorithm>

#include "revocation_reply_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::collect_with_reply(
      fuzz_support::kOcspUrl, data, size, [](const auto& collected, const auto& reply) {
        return std::find(collected.ocsp_responses.begin(), collected.ocsp_responses.end(), reply) !=
               collected.ocsp_responses.end();
      });
}
