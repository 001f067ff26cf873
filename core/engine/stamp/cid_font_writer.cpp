/*
 * Turns the glyphs used by a stamp into the PDF objects of one embedded composite font.
 * write_cid_font cuts the subset, reserves the object numbers and then writes five objects that
 * refer to one another. The same glyph map drives the subset, the width array and the ToUnicode
 * map, so the three describe the same glyph ids. Those ids serve unchanged as character codes,
 * which works only because the subset keeps the original numbering.
 */
#include "engine/stamp/cid_font_writer.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cmath>
#include <set>

#include "engine/pdf/pdf_syntax.h"
#include "engine/stamp/utf8_code_points.h"

namespace pades_core::engine {

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// Fills four digits from the right and keeps only the low 16 bits of the unit.
std::string hex16(uint32_t unit) {
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, unit >>= 4) out[i] = kHex[unit & 0xf];
  return out;
}

// UTF-16BE hex of a UTF-8 text; invalid bytes are left out.
std::string utf16be_hex(const std::string& utf8) {
  std::string out;
  for_each_code_point(utf8, [&out](int32_t cp) {
    if (cp < 0) return;
    if (cp >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves v = 0xF600, whose upper
      // bits give D83D and lower ten bits DE00.
      const auto v = static_cast<uint32_t>(cp - 0x10000);
      out += hex16(0xd800 + (v >> 10));
      out += hex16(0xdc00 + (v & 0x3ff));
    } else {
      out += hex16(static_cast<uint32_t>(cp));
    }
  });
  return out;
}

// Collects each character once for the subset's cmap; negative values mark invalid bytes and are
// skipped.
std::set<uint32_t> codepoints(const GlyphTexts& glyphs) {
  std::set<uint32_t> out;
  for (const auto& entry : glyphs)
    for_each_code_point(entry.second, [&out](int32_t cp) {
      if (cp >= 0) out.insert(static_cast<uint32_t>(cp));
    });
  return out;
}

std::string deflate(const std::string& data) {
  std::string out;
  Pl_String collect("stamp font", nullptr, out);
  Pl_Flate flate("stamp font", &collect, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // finish() flushes what the compressor still holds; without it the stream in out would be cut
  // short.
  flate.finish();
  return out;
}

// Six capital letters that name the subset, the same for the same glyphs of the same font.
std::string subset_tag(const EmbeddedFont& font, const GlyphTexts& glyphs) {
  // The map iterates in ascending glyph order, so the same set of glyphs is mixed in the same
  // order. Unsigned overflow in the multiplication simply wraps, and the letters are the hash's
  // lowest base-26 digits.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t v) {
    hash ^= v;
    hash *= 1099511628211ull;
  };
  for (char c : font.postscript_name()) mix(static_cast<unsigned char>(c));
  for (const auto& entry : glyphs) mix(entry.first);
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag;
}

// PDF glyph space has 1000 units per em: 1024 units in a 2048-unit font become 500.
std::string scaled(const EmbeddedFont& font, double units) {
  return pdf_number(units * 1000.0 / font.units_per_em());
}

std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

}  // namespace

// A gap in the ids closes the current run and opens another. Glyphs 5, 6 and 9 with widths 500,
// 600 and 250 give "[ 5 [500 600] 9 [250] ]"; no glyphs give "[ ]".
std::string cid_widths(const EmbeddedFont& font, const GlyphTexts& glyphs) {
  std::string out = "[";
  bool open = false;
  uint32_t previous = 0;
  for (const auto& entry : glyphs) {
    const uint32_t gid = entry.first;
    if (!open || gid != previous + 1) {
      if (open) out += "]";
      out += " " + std::to_string(gid) + " [";
      open = true;
    } else {
      out += " ";
    }
    out += scaled(font, font.advance(gid));
    previous = gid;
  }
  if (open) out += "]";
  return out + " ]";
}

std::string to_unicode_cmap(const GlyphTexts& glyphs) {
  std::vector<std::pair<uint32_t, std::string>> entries;
  for (const auto& [gid, text] : glyphs) {
    std::string target = utf16be_hex(text);
    // Glyphs without text, such as the further glyphs of a cluster, get no entry.
    if (!target.empty()) entries.emplace_back(gid, std::move(target));
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries.
  for (size_t i = 0; i < entries.size(); i += 100) {
    // Each block states its own count, so 250 entries are written as 100, 100 and 50.
    const size_t end = std::min(entries.size(), i + 100);
    out += std::to_string(end - i) + " beginbfchar\n";
    for (size_t k = i; k < end; ++k)
      out += "<" + hex16(entries[k].first) + "> <" + entries[k].second + ">\n";
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

int write_cid_font(ObjectSink& sink, const EmbeddedFont& font, const GlyphTexts& glyphs) {
  std::set<uint32_t> gids;
  for (const auto& entry : glyphs) gids.insert(entry.first);
  // Subsetting precedes the first reserve(), so a font that cannot be subset throws before the
  // sink is touched.
  const std::string subset = font.subset(gids, codepoints(glyphs));
  const std::string base_font = pdf_name(subset_tag(font, glyphs) + "+" + font.postscript_name());

  // All numbers are reserved up front because the objects refer to ones written later.
  const int type0 = sink.reserve();
  const int cid_font = sink.reserve();
  const int descriptor = sink.reserve();
  const int font_file = sink.reserve();
  const int to_unicode = sink.reserve();
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };

  sink.put(type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + base_font +
                      " /Encoding /Identity-H /DescendantFonts [" + ref(cid_font) +
                      "] /ToUnicode " + ref(to_unicode) + " >>");
  // Widths not listed in /W fall back to /DW, here the advance of glyph 0.
  sink.put(cid_font, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + base_font +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                         ">> /FontDescriptor " +
                         ref(descriptor) + " /DW " + scaled(font, font.advance(0)) + " /W " +
                         cid_widths(font, glyphs) + " /CIDToGIDMap /Identity >>");

  const FontMetrics& m = font.metrics();
  // The usual estimate of the dominant stem width from the weight class.
  const double stem_v = std::round(10 + 220 * std::max(0.0, m.weight - 50) / 900);
  const int flags = 4 | (m.italic_angle != 0 ? 64 : 0);  // symbolic (CID-keyed), italic
  sink.put(descriptor,
           "<< /Type /FontDescriptor /FontName " + base_font + " /Flags " + std::to_string(flags) +
               " /FontBBox [" + scaled(font, m.x_min) + " " + scaled(font, m.y_min) + " " +
               scaled(font, m.x_max) + " " + scaled(font, m.y_max) + "] /ItalicAngle " +
               pdf_number(m.italic_angle) + " /Ascent " + scaled(font, m.ascender) + " /Descent " +
               scaled(font, m.descender) + " /CapHeight " + scaled(font, m.cap_height) +
               " /StemV " + pdf_number(stem_v) + " /FontFile2 " + ref(font_file) + " >>");
  // /Length1 is the size before compression, while stream_object adds the compressed size as
  // /Length.
  sink.put(font_file,
           stream_object("/Filter /FlateDecode /Length1 " + std::to_string(subset.size()),
                         deflate(subset)));
  sink.put(to_unicode, stream_object("", to_unicode_cmap(glyphs)));
  return type0;
}

}  // namespace pades_core::engine
