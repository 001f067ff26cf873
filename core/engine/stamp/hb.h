// RAII owners for HarfBuzz handles. One place for all of them.
#pragma once

#include <memory>

#include "engine/stamp/hb_library.h"

namespace pades_core::hb {

// Only what the loaded library made is ever destroyed, so it is loaded by then.
template <auto Member>
struct Destroy {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) (library().*Member)(p);
  }
};

using BlobPtr = std::unique_ptr<hb_blob_t, Destroy<&Library::blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, Destroy<&Library::face_destroy>>;
using FontPtr = std::unique_ptr<hb_font_t, Destroy<&Library::font_destroy>>;
using BufferPtr = std::unique_ptr<hb_buffer_t, Destroy<&Library::buffer_destroy>>;
using SubsetInputPtr = std::unique_ptr<hb_subset_input_t, Destroy<&Library::subset_input_destroy>>;

}  // namespace pades_core::hb
