// A document signed several times in a row (B-B, invisible), each signature an incremental
// update of the one before: for tests of files with a chain of updates.
#pragma once

#include <string>
#include <vector>

#include "pades_core/pades_core.h"
#include "support/fixture.h"

namespace velmora_test {

// `input` signed once with each of `keys` in turn; the outputs are NAME-1.pdf, NAME-2.pdf, ...
// in `dir`. Returns the last one.
inline std::string signed_in_turn(const TempDir& dir, const std::string& input,
                                  const std::string& name,
                                  const std::vector<pades_core::CertConfig>& keys) {
  std::string current = input;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string output = dir.file(name + "-" + std::to_string(i + 1) + ".pdf");
    pades_core::SignConfig sign;
    sign.visible = false;
    sign.pades_level = "B-B";
    pades_core::sign_pdf(current, output, keys[i], sign);
    current = output;
  }
  return current;
}

}  // namespace velmora_test
