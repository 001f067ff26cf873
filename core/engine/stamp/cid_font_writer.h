// Writes a subset of an embedded TrueType font as a Type0 font: Identity-H encoding, a
// CIDFontType2 descendant whose CIDs are the glyph ids, /W widths scaled by the font's own
// units per em, the subset as /FontFile2, and a ToUnicode CMap for text extraction.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/stamp/embedded_font.h"
#include "engine/stamp/stamp_style.h"

namespace pades_core::engine {

// The glyphs a stamp uses, each with the UTF-8 characters it stands for ("" when unknown).
using GlyphTexts = std::map<uint32_t, std::string>;

// Writes the Type0 font and its parts to the sink; returns the Type0 font's object number.
// Throws PdfSigningError when the font cannot be subset.
int write_cid_font(ObjectSink& sink, const EmbeddedFont& font, const GlyphTexts& glyphs);

// The /W array for the glyphs: runs of consecutive ids as "first [w1 w2 ...]", each width
// the glyph's advance times 1000 / units per em.
std::string cid_widths(const EmbeddedFont& font, const GlyphTexts& glyphs);

// A ToUnicode CMap with two-byte codes, mapping each glyph id to its characters (UTF-16BE).
std::string to_unicode_cmap(const GlyphTexts& glyphs);

}  // namespace pades_core::engine
