#include "engine/stamp/standard_font.h"

#include <array>

#include "engine/stamp/utf8_code_points.h"

namespace pades_core::engine {

namespace {

// Helvetica's advance widths of the characters 32 to 126 under WinAnsiEncoding.
constexpr std::array<short, 95> kWidths{
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space../
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0..?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @..O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P.._
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `..o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p..~

}  // namespace

std::string helvetica_text(std::string_view utf8) {
  std::string out;
  for_each_code_point(utf8, [&out](int32_t cp) {
    if (cp >= 0 && (cp < 32 || cp == 127))
      out += ' ';
    else if (cp >= 0 && cp < 127)
      out += static_cast<char>(cp);
    else
      out += '?';
  });
  return out;
}

double helvetica_width(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && byte <= 126 ? kWidths[byte - 32] : kWidths[0];
}

int write_helvetica(ObjectSink& sink) {
  const int n = sink.reserve();
  sink.put(n, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return n;
}

}  // namespace pades_core::engine
