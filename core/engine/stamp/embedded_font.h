// A TrueType font for the visible stamp: loaded once with HarfBuzz, shapes text lines and
// cuts the subset that is embedded in the signed document. Immutable after construction, so
// one instance may be shared between threads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stamp/hb.h"

namespace pades_core::engine {

// One glyph of a shaped line, in font units.
struct ShapedGlyph {
  uint32_t gid = 0;
  int32_t x_advance = 0;
  int32_t x_offset = 0;
  int32_t y_offset = 0;
  // The characters (UTF-8) this glyph stands for; empty for the further glyphs of a cluster.
  std::string text;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  int64_t advance = 0;  // sum of the glyphs' advances, font units
};

// Vertical metrics and outline box in font units, italic angle in degrees.
struct FontMetrics {
  int32_t ascender = 0;
  int32_t descender = 0;  // negative below the baseline
  int32_t cap_height = 0;
  int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  double italic_angle = 0;
  double weight = 400;
};

class EmbeddedFont {
 public:
  // Loads the TrueType file at `path`. Throws PdfSigningError when it is no regular file or
  // holds no TrueType outlines (a folder, a text file, a CFF-only font).
  explicit EmbeddedFont(const std::string& path);

  const std::string& path() const { return path_; }
  unsigned units_per_em() const { return upem_; }
  // The PostScript name, reduced to characters allowed in a PDF name; never empty.
  const std::string& postscript_name() const { return ps_name_; }
  const FontMetrics& metrics() const { return metrics_; }
  // Horizontal advance of a glyph, font units.
  int32_t advance(uint32_t gid) const;
  // Shapes one line of UTF-8 text left to right (invalid bytes become U+FFFD).
  ShapedLine shape(std::string_view utf8) const;
  // A TrueType file that holds the given glyphs under their original glyph ids (plus
  // .notdef) and a cmap for `unicodes`. Throws PdfSigningError when HarfBuzz refuses.
  std::string subset(const std::set<uint32_t>& gids, const std::set<uint32_t>& unicodes) const;

  hb_font_t* hb_font() const { return font_.get(); }

 private:
  std::string path_;
  std::string data_;  // the file's bytes; the blob below borrows them
  hb::BlobPtr blob_;
  hb::FacePtr face_;
  hb::FontPtr font_;
  unsigned upem_ = 1000;
  std::string ps_name_;
  FontMetrics metrics_;
};

}  // namespace pades_core::engine
