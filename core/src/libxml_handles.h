// RAII owners for libxml2 handles: one place for all of them.
#pragma once

#include <memory>

#include "src/libxml_library.h"

namespace pades_core::xml {

// Only what the loaded library made is ever freed, so it is loaded by then.
struct FreeDoc {
  void operator()(xmlDoc* p) const noexcept {
    if (p) library().free_doc(p);
  }
};

struct FreeMemory {
  void operator()(xmlChar* p) const noexcept {
    if (p) library().free_memory(p);
  }
};

using DocPtr = std::unique_ptr<xmlDoc, FreeDoc>;
using BufferPtr = std::unique_ptr<xmlChar, FreeMemory>;

}  // namespace pades_core::xml
