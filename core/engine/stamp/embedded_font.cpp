/*
 * Loads a TrueType file into HarfBuzz and serves everything the stamp needs from it: metrics,
 * shaped lines and the subset to embed. The constructor builds a chain in which the blob borrows
 * the file's bytes, the face reads the blob and the font reads the face; it also refuses
 * unsuitable files and reads the metrics once. shape() yields glyph ids with the text they stand
 * for, and subset() later cuts a font in which those ids are still valid.
 */
#include "engine/stamp/embedded_font.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

std::string read_font_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(utf8_path(path), ec))
    throw PdfSigningError("Font nije fajl: " + path);
  // HarfBuzz addresses blobs with 32-bit lengths.
  std::optional<std::string> data = read_whole_file(path, UINT32_MAX);
  if (!data) throw PdfSigningError("Font nije moguće pročitati: " + path);
  return std::move(*data);
}

// A table the font lacks comes back as an empty blob, so a length of 0 means missing.
size_t table_length(hb_face_t* face, hb_tag_t tag) {
  const hb::Library& lib = hb::library();
  hb::BlobPtr table(lib.face_reference_table(face, tag));
  return lib.blob_get_length(table.get());
}

// Big-endian signed 16-bit value at `offset` of a table, 0 when the table is too short.
int32_t table_int16(hb_face_t* face, hb_tag_t tag, unsigned offset) {
  const hb::Library& lib = hb::library();
  hb::BlobPtr table(lib.face_reference_table(face, tag));
  unsigned length = 0;
  const char* data = lib.blob_get_data(table.get(), &length);
  // The length is tested before either byte is read, since a damaged font may hold a shorter
  // table.
  if (!data || length < offset + 2) return 0;
  const auto hi = static_cast<unsigned char>(data[offset]);
  const auto lo = static_cast<unsigned char>(data[offset + 1]);
  // The cast through 16 bits restores the sign: bytes FF 38 give -200, not 65336.
  return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
}

// A PDF name may hold only regular characters; a subset font's name must not be empty.
std::string pdf_safe_name(const std::string& name) {
  // Spaces, control and non-ASCII bytes are dropped along with PDF delimiters, so "Open Sans"
  // becomes "OpenSans".
  std::string out;
  for (unsigned char c : name) {
    if (c > 32 && c < 127 &&
        std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) == std::string_view::npos)
      out += static_cast<char>(c);
  }
  return out.empty() ? "StampFont" : out;
}

std::string read_postscript_name(hb_face_t* face) {
  // size goes in as the buffer's capacity, terminator included, and comes back as the length
  // written. Names over 127 bytes are cut; a missing name gives 0 and ends up as StampFont.
  unsigned size = 128;
  std::string buf(size, '\0');
  hb::library().ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size,
                                 buf.data());
  buf.resize(size);
  return pdf_safe_name(buf);
}

}  // namespace

EmbeddedFont::EmbeddedFont(const std::string& path) : path_(path), data_(read_font_file(path)) {
  const hb::Library& lib = hb::library();
  // The blob borrows data_, which lives as long as this object.
  blob_.reset(lib.blob_create(data_.data(), static_cast<unsigned>(data_.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  // Bytes that are no font still give a face, only an empty one, so the glyph count below has to
  // reveal them.
  face_.reset(lib.face_create(blob_.get(), 0));
  upem_ = lib.face_get_upem(face_.get());
  // An embedded CIDFontType2 needs TrueType outlines; anything else is refused here so the
  // stamp falls back to the standard font.
  if (lib.face_get_glyph_count(face_.get()) == 0 ||
      table_length(face_.get(), HB_TAG('g', 'l', 'y', 'f')) == 0 ||
      table_length(face_.get(), HB_TAG('h', 'm', 't', 'x')) == 0 || upem_ < 16 || upem_ > 16384)
    throw PdfSigningError("Fajl nije TrueType font: " + path);
  // A new HarfBuzz font is scaled to the face's units per em. No other scale is set, so extents,
  // advances and offsets all come out in font units.
  font_.reset(lib.font_create(face_.get()));
  lib.font_make_immutable(font_.get());
  ps_name_ = read_postscript_name(face_.get());

  hb_font_extents_t extents{};
  lib.font_get_h_extents(font_.get(), &extents);
  metrics_.ascender = extents.ascender;
  metrics_.descender = extents.descender;
  // Fonts with an old OS/2 table have no cap height; the letter H shows it.
  hb_position_t cap = 0;
  // Cap height is taken from the font's own metric if positive, then from the top of the letter H,
  // and finally from the ascender.
  hb_codepoint_t h_glyph = 0;
  hb_glyph_extents_t h_extents{};
  if (lib.ot_metrics_get_position(font_.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap > 0)
    metrics_.cap_height = cap;
  else if (lib.font_get_nominal_glyph(font_.get(), 'H', &h_glyph) &&
           lib.font_get_glyph_extents(font_.get(), h_glyph, &h_extents))
    metrics_.cap_height = h_extents.y_bearing;
  else
    metrics_.cap_height = extents.ascender;
  // The outline box is read straight from the head table; a table too short for a value leaves it
  // at 0.
  const hb_tag_t head = HB_TAG('h', 'e', 'a', 'd');
  metrics_.x_min = table_int16(face_.get(), head, 36);
  metrics_.y_min = table_int16(face_.get(), head, 38);
  metrics_.x_max = table_int16(face_.get(), head, 40);
  metrics_.y_max = table_int16(face_.get(), head, 42);
  metrics_.italic_angle = lib.style_get_value(font_.get(), HB_STYLE_TAG_SLANT_ANGLE);
  metrics_.weight = lib.style_get_value(font_.get(), HB_STYLE_TAG_WEIGHT);
}

int32_t EmbeddedFont::advance(uint32_t gid) const {
  return hb::library().font_get_glyph_h_advance(font_.get(), gid);
}

ShapedLine EmbeddedFont::shape(std::string_view utf8) const {
  const hb::Library& lib = hb::library();
  hb::BufferPtr buffer(lib.buffer_create());
  lib.buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()), 0,
                      static_cast<int>(utf8.size()));
  // Guessing fills in only properties that are still unset, so the direction set here stays left
  // to right even for right-to-left scripts.
  lib.buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
  lib.buffer_guess_segment_properties(buffer.get());
  lib.shape(font_.get(), buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = lib.buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = lib.buffer_get_glyph_positions(buffer.get(), &count);

  // A cluster's text runs from its byte offset to the next cluster's offset.
  std::set<uint32_t> starts;
  // Cluster values are byte offsets into utf8. If "fix" is shaped with an fi ligature, the
  // clusters are 0 and 2, and the glyphs get the texts "fi" and "x".
  for (unsigned i = 0; i < count; ++i) starts.insert(infos[i].cluster);
  std::set<uint32_t> seen;

  ShapedLine line;
  line.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph glyph;
    glyph.gid = infos[i].codepoint;
    glyph.x_advance = positions[i].x_advance;
    glyph.x_offset = positions[i].x_offset;
    glyph.y_offset = positions[i].y_offset;
    const uint32_t start = infos[i].cluster;
    // Only the first glyph of a cluster takes its text; repeating it on the others would duplicate
    // characters in text extraction.
    if (seen.insert(start).second && start < utf8.size()) {
      auto next = starts.upper_bound(start);
      // The last cluster has no successor and runs to the end of the line.
      const size_t end = next == starts.end() ? utf8.size() : *next;
      glyph.text = std::string(utf8.substr(start, end - start));
    }
    line.advance += glyph.x_advance;
    line.glyphs.push_back(std::move(glyph));
  }
  return line;
}

std::string EmbeddedFont::subset(const std::set<uint32_t>& gids,
                                 const std::set<uint32_t>& unicodes) const {
  const hb::Library& lib = hb::library();
  hb::SubsetInputPtr input(lib.subset_input_create_or_fail());
  if (!input) throw PdfSigningError("Podskup fonta nije moguće napraviti: " + path_);
  // Both sets belong to the subset input and are released with it, so they get no owner of their
  // own.
  hb_set_t* glyphs = lib.subset_input_glyph_set(input.get());
  // Glyphs are requested by id because shaping can choose some, such as ligatures, that no single
  // character maps to.
  for (uint32_t gid : gids) lib.set_add(glyphs, gid);
  hb_set_t* codepoints = lib.subset_input_unicode_set(input.get());
  for (uint32_t cp : unicodes) lib.set_add(codepoints, cp);
  // Glyph ids stay as shaped, so the content stream's codes address the subset directly.
  lib.subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
  // PDF viewers draw positioned glyphs; layout tables would only add bytes.
  hb_set_t* drop = lib.subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('B', 'A', 'S', 'E')})
    lib.set_add(drop, tag);

  hb::FacePtr result(lib.subset_or_fail(face_.get(), input.get()));
  if (!result) throw PdfSigningError("Podskup fonta nije moguće napraviti: " + path_);
  hb::BlobPtr blob(lib.face_reference_blob(result.get()));
  unsigned length = 0;
  const char* data = lib.blob_get_data(blob.get(), &length);
  if (!data || length == 0) throw PdfSigningError("Podskup fonta je prazan: " + path_);
  // The bytes are copied out because data points into the blob, which is released on return.
  return std::string(data, length);
}

}  // namespace pades_core::engine
