// libFuzzer target: the time-stamper's reply checks on arbitrary bytes as the authority's HTTP
// body, against a fixed request. The checks either return a token or throw TimestampError;
// anything else (another exception, a crash, a leak, undefined behaviour) is a fault.
#include <cstdint>
#include <cstdlib>

#include "engine/net/rfc3161_timestamper.h"
#include "fuzz_pki.h"
#include "pades_core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pades_core::engine::TsReqPtr request = fuzz_support::fixed_timestamp_request();
  try {
    const auto token = pades_core::engine::check_timestamp_reply(request.get(), {data, size},
                                                                 "http://127.0.0.1:9/tsa");
    if (token.empty()) std::abort();  // an accepted reply always has a token
  } catch (const pades_core::TimestampError&) {
  }
  return 0;
}
