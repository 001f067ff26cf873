/*
 * Turns plain values into finished PDF tokens, delimiters included, with no state kept between
 * calls. Numbers are printed with fixed decimals and then trimmed, and names are escaped byte by
 * byte. Text takes one of two routes: printable ASCII is escaped in place, while anything else is
 * decoded to code points and written again as UTF-16BE hex digits.
 */
#include "engine/pdf/pdf_syntax.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pades_core::engine {

namespace {

bool printable_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Decodes UTF-8 leniently: a malformed byte stands for itself (Latin-1), so nothing is lost.
std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = in[i];
    int extra = -1;
    char32_t cp = c;
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xe0) == 0xc0)
      extra = 1, cp = c & 0x1f;
    else if ((c & 0xf0) == 0xe0)
      extra = 2, cp = c & 0x0f;
    else if ((c & 0xf8) == 0xf0)
      extra = 3, cp = c & 0x07;
    // -1 means the byte cannot start a sequence. The length test stops a sequence cut off by the
    // end of the input before in[i + k] is read.
    bool ok = extra >= 0 && i + extra < in.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char next = in[i + k];
      ok = (next & 0xc0) == 0x80;
      cp = (cp << 6) | (next & 0x3f);
    }
    if (ok) {
      out += cp;
      i += extra + 1;
    } else {
      // Only this byte is consumed, so what follows is decoded afresh: C3 41 gives U+00C3 and then
      // "A".
      out += static_cast<char32_t>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string pdf_number(double value) {
  // Infinity and NaN would print as words, which are not PDF numbers.
  if (!std::isfinite(value)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string pdf_text_string(std::string_view utf8) {
  if (printable_ascii(utf8)) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint16_t u) {
    out += hex[u >> 12];
    out += hex[(u >> 8) & 0xf];
    out += hex[(u >> 4) & 0xf];
    out += hex[u & 0xf];
  };
  for (char32_t cp : decode_utf8(utf8)) {
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and DE00.
    if (cp >= 0x10000 && cp <= 0x10ffff) {
      cp -= 0x10000;
      unit(static_cast<uint16_t>(0xd800 + (cp >> 10)));
      unit(static_cast<uint16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      unit(cp > 0x10ffff ? 0xfffd : static_cast<uint16_t>(cp));
    }
  }
  return out + ">";
}

std::string pdf_name(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : name) {
    const bool delimiter =
        std::string_view("()<>[]{}/%#").find(static_cast<char>(c)) != std::string_view::npos;
    // '#' is itself in the list, since a bare one would be read as the start of an escape. "A B"
    // becomes /A#20B.
    if (c <= 0x20 || c >= 0x7f || delimiter) {
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace pades_core::engine
