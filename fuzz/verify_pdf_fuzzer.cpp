// libFuzzer target: verify_pdf on arbitrary bytes, with the whole verifier (integrity,
// signature value, changes after signing, time-stamps, chain) run offline and without the
// system's anchors, so each input stays cheap. It must return (absent or a list) for every
// input, without crash, hang, leak or undefined behaviour.
#include <cstdint>

#include "input_file.h"
#include "pades_core/signature_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pades_core::VerifyOptions options;
  options.system_trust = false;
  options.offline = true;
  const auto result = pades_core::verify_pdf(fuzz_support::write_input(data, size), options);
  // Every record's texts are touched, so a bad string shows up here.
  size_t total = 0;
  if (result)
    for (const auto& info : *result)
      total += info.field.size() + info.signer.size() + info.when.size() + info.issuer.size() +
               info.serial.size() + info.valid_from.size() + info.ts_time.size() +
               info.reason.size() + info.subfilter.size() + info.signer_full.size() +
               info.modification.size() + info.revocation.size() + info.indication.size() +
               info.sub_indication.size() + info.explanation.size() +
               pades_core::verdict_headline(info).size();
  return total == SIZE_MAX ? 1 : 0;
}
