// libFuzzer target: the viewer's form field layers on arbitrary bytes. Opening and building the
// first pages' layers either succeeds or throws pades_core::Error; anything else (another
// exception, a crash, a hang, a leak, undefined behaviour) is a fault.
#include <cstdint>

#include "input_file.h"
#include "pades_core/errors.h"
#include "pades_core/form_field_layers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t total = 0;
  try {
    pades_core::FormFieldLayers fields(fuzz_support::write_input(data, size));
    for (int page = 0; page < 3; ++page) {
      try {
        if (const auto layer = fields.page_layer(page)) total += layer->size();
      } catch (const pades_core::Error&) {
      }
    }
  } catch (const pades_core::Error&) {
  }
  return total == SIZE_MAX ? 1 : 0;
}
