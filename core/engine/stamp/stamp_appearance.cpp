#include "engine/stamp/stamp_appearance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/pdf/pdf_syntax.h"
#include "engine/stamp/cid_font_writer.h"
#include "engine/stamp/embedded_font.h"
#include "engine/stamp/standard_font.h"

namespace pades_core::engine {

namespace {

constexpr double kLeading = 1.2;     // baseline distance per font size
constexpr double kDefaultSize = 10;  // the standard font's size
constexpr double kMaxPadding = 2;    // blank margin inside the box, points

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Sets lines of text in one font: measures them at one em and writes their show operators.
class LineSetter {
 public:
  virtual ~LineSetter() = default;
  virtual double width_em(size_t line) const = 0;
  virtual double ascent_em() const = 0;
  virtual double descent_em() const = 0;  // positive below the baseline
  // The operators that show a line from the current text matrix at the given size.
  virtual std::string show(size_t line, double size) const = 0;
  virtual int write_font(ObjectSink& sink) const = 0;
};

class EmbeddedSetter : public LineSetter {
 public:
  EmbeddedSetter(const EmbeddedFont& font, const std::vector<std::string>& lines) : font_(font) {
    for (const auto& text : lines) {
      shaped_.push_back(font.shape(text));
      for (const auto& glyph : shaped_.back().glyphs) {
        auto [it, added] = glyphs_.emplace(glyph.gid, glyph.text);
        if (!added && it->second.empty()) it->second = glyph.text;
      }
    }
  }

  double width_em(size_t line) const override {
    return static_cast<double>(shaped_[line].advance) / font_.units_per_em();
  }
  double ascent_em() const override {
    return static_cast<double>(font_.metrics().ascender) / font_.units_per_em();
  }
  double descent_em() const override {
    return -static_cast<double>(font_.metrics().descender) / font_.units_per_em();
  }

  // Glyphs go out by id; the shaping's advances and offsets that differ from the font's own
  // widths (kerning, marks) become TJ adjustments and text rise.
  std::string show(size_t line, double size) const override {
    const double to_thousandths = 1000.0 / font_.units_per_em();
    std::string out;
    std::string array;
    std::string hex;
    auto flush_hex = [&] {
      if (!hex.empty()) array += "<" + hex + ">";
      hex.clear();
    };
    auto flush_array = [&] {
      flush_hex();
      if (!array.empty()) out += "[" + array + "] TJ\n";
      array.clear();
    };
    double pen = 0, cur = 0;
    int32_t rise = 0;
    for (const auto& glyph : shaped_[line].glyphs) {
      if (glyph.y_offset != rise) {
        flush_array();
        rise = glyph.y_offset;
        out += pdf_number(rise * size / font_.units_per_em()) + " Ts\n";
      }
      const double want = pen + glyph.x_offset;
      if (std::abs(want - cur) * to_thousandths >= 0.0001) {
        flush_hex();
        array += pdf_number(-(want - cur) * to_thousandths);
      }
      static const char* digits = "0123456789ABCDEF";
      for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(glyph.gid >> shift) & 0xf];
      cur = want + font_.advance(glyph.gid);
      pen += glyph.x_advance;
    }
    flush_array();
    if (rise != 0) out += "0 Ts\n";
    return out;
  }

  int write_font(ObjectSink& sink) const override { return write_cid_font(sink, font_, glyphs_); }

 private:
  const EmbeddedFont& font_;
  std::vector<ShapedLine> shaped_;
  GlyphTexts glyphs_;
};

class HelveticaSetter : public LineSetter {
 public:
  explicit HelveticaSetter(const std::vector<std::string>& lines) {
    for (const auto& line : lines) texts_.push_back(helvetica_text(line));
  }

  double width_em(size_t line) const override {
    double sum = 0;
    for (char c : texts_[line]) sum += helvetica_width(c);
    return sum / 1000;
  }
  double ascent_em() const override { return kHelveticaAscent; }
  double descent_em() const override { return kHelveticaDescent; }

  std::string show(size_t line, double) const override {
    std::string out = "(";
    for (char c : texts_[line]) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ") Tj\n";
  }

  int write_font(ObjectSink& sink) const override { return write_helvetica(sink); }

 private:
  std::vector<std::string> texts_;
};

double finite_size(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

std::string fill_stamp_placeholders(std::string_view text, const StampValues& values) {
  static constexpr std::string_view kSigner = "%(signer)s";
  static constexpr std::string_view kTs = "%(ts)s";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, kSigner.size()) == kSigner) {
      out += values.signer;
      i += kSigner.size();
    } else if (text.substr(i, kTs.size()) == kTs) {
      out += values.ts;
      i += kTs.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

int build_stamp_appearance(ObjectSink& sink, const StampStyle& style, double width, double height,
                           const StampValues& values) {
  width = finite_size(width);
  height = finite_size(height);
  const std::vector<std::string> lines = split_lines(fill_stamp_placeholders(style.text, values));

  std::unique_ptr<LineSetter> setter;
  double size = kDefaultSize;
  if (style.text_box && style.text_box->font) {
    setter = std::make_unique<EmbeddedSetter>(*style.text_box->font, lines);
    size = style.text_box->font_size;
  } else {
    setter = std::make_unique<HelveticaSetter>(lines);
  }

  double block_width_em = 0;
  bool any_text = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    block_width_em = std::max(block_width_em, setter->width_em(i));
    any_text = any_text || !lines[i].empty();
  }
  const double block_height_em =
      static_cast<double>(lines.size() - 1) * kLeading + setter->ascent_em() + setter->descent_em();

  const double border = std::max(0.0, style.border_width);
  const double padding = std::min(kMaxPadding, std::min(width, height) / 10) + border;
  const double room_width = std::max(0.0, width - 2 * padding);
  const double room_height = std::max(0.0, height - 2 * padding);
  if (style.center_and_shrink) {
    // Shrunk to fit, never enlarged.
    if (block_width_em * size > room_width) size = room_width / block_width_em;
    if (block_height_em * size > room_height) size = room_height / block_height_em;
  }

  std::string content = "q\n";
  if (border > 0 && width > border && height > border)
    content += pdf_number(border) + " w 0 G " + pdf_number(border / 2) + " " +
               pdf_number(border / 2) + " " + pdf_number(width - border) + " " +
               pdf_number(height - border) + " re S\n";

  std::string resources = "<< /ProcSet [/PDF /Text] >>";
  if (any_text && size > 0) {
    const int font = setter->write_font(sink);
    resources = "<< /ProcSet [/PDF /Text] /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    double left = padding, top = height - padding;
    if (style.center_and_shrink) {
      left = (width - block_width_em * size) / 2;
      top = (height + block_height_em * size) / 2;
    }
    content += "0 g\nBT\n/F1 " + pdf_number(size) + " Tf\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      const double baseline =
          top - setter->ascent_em() * size - static_cast<double>(i) * kLeading * size;
      content += "1 0 0 1 " + pdf_number(left) + " " + pdf_number(baseline) + " Tm\n";
      content += setter->show(i, size);
    }
    content += "ET\n";
  }
  content += "Q\n";

  const int xobject = sink.reserve();
  sink.put(xobject, "<< /Type /XObject /Subtype /Form /BBox [0 0 " + pdf_number(width) + " " +
                        pdf_number(height) + "] /Matrix [1 0 0 1 0 0] /Resources " + resources +
                        " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                        "\nendstream");
  return xobject;
}

}  // namespace pades_core::engine
