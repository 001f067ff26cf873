// HarfBuzz, loaded when the first embedded font is opened for a visible stamp (on Windows
// linked as usual): a run without one (an invisible signature, a verification) does not pay at
// every start for loading it and the libraries it brings (GLib, FreeType, Graphite, ...).
#pragma once

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

namespace pades_core::hb {

// The functions the stamp calls: our name, HarfBuzz's name.
#define VELMORA_HB_FUNCTIONS(X)                                          \
  X(blob_create, hb_blob_create)                                         \
  X(blob_destroy, hb_blob_destroy)                                       \
  X(blob_get_data, hb_blob_get_data)                                     \
  X(blob_get_length, hb_blob_get_length)                                 \
  X(buffer_create, hb_buffer_create)                                     \
  X(buffer_destroy, hb_buffer_destroy)                                   \
  X(buffer_add_utf8, hb_buffer_add_utf8)                                 \
  X(buffer_get_glyph_infos, hb_buffer_get_glyph_infos)                   \
  X(buffer_get_glyph_positions, hb_buffer_get_glyph_positions)           \
  X(buffer_guess_segment_properties, hb_buffer_guess_segment_properties) \
  X(buffer_set_direction, hb_buffer_set_direction)                       \
  X(face_create, hb_face_create)                                         \
  X(face_destroy, hb_face_destroy)                                       \
  X(face_get_glyph_count, hb_face_get_glyph_count)                       \
  X(face_get_upem, hb_face_get_upem)                                     \
  X(face_reference_blob, hb_face_reference_blob)                         \
  X(face_reference_table, hb_face_reference_table)                       \
  X(font_create, hb_font_create)                                         \
  X(font_destroy, hb_font_destroy)                                       \
  X(font_get_glyph_extents, hb_font_get_glyph_extents)                   \
  X(font_get_glyph_h_advance, hb_font_get_glyph_h_advance)               \
  X(font_get_h_extents, hb_font_get_h_extents)                           \
  X(font_get_nominal_glyph, hb_font_get_nominal_glyph)                   \
  X(font_make_immutable, hb_font_make_immutable)                         \
  X(ot_metrics_get_position, hb_ot_metrics_get_position)                 \
  X(ot_name_get_utf8, hb_ot_name_get_utf8)                               \
  X(style_get_value, hb_style_get_value)                                 \
  X(set_add, hb_set_add)                                                 \
  X(shape, hb_shape)                                                     \
  X(version_string, hb_version_string)                                   \
  X(subset_input_create_or_fail, hb_subset_input_create_or_fail)         \
  X(subset_input_destroy, hb_subset_input_destroy)                       \
  X(subset_input_glyph_set, hb_subset_input_glyph_set)                   \
  X(subset_input_set, hb_subset_input_set)                               \
  X(subset_input_set_flags, hb_subset_input_set_flags)                   \
  X(subset_input_unicode_set, hb_subset_input_unicode_set)               \
  X(subset_or_fail, hb_subset_or_fail)

struct Library {
#define VELMORA_HB_MEMBER(ours, theirs) decltype(&theirs) ours;
  VELMORA_HB_FUNCTIONS(VELMORA_HB_MEMBER)
#undef VELMORA_HB_MEMBER
};

// Loaded on the first call (thread-safe); it stays loaded. Throws PdfSigningError when it
// cannot be.
const Library& library();

}  // namespace pades_core::hb
