#include "engine/base/hex.h"

#include <cctype>

#include "pades_core/errors.h"

namespace pades_core {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_encode(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
}

std::vector<unsigned char> hex_decode(std::string_view text) {
  std::vector<unsigned char> out;
  size_t i = 0;
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (i < text.size()) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    // A pair is two adjacent digits; blanks may only stand between pairs.
    if (i + 1 >= text.size() || is_space(text[i + 1]))
      throw ConfigError("Neispravan heksadecimalni CKA_ID '" + std::string(text) +
                        "': neparan broj cifara.");
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0)
      throw ConfigError("Neispravan heksadecimalni CKA_ID '" + std::string(text) +
                        "': dozvoljene su samo cifre 0-9 i slova a-f.");
    out.push_back(static_cast<unsigned char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace pades_core
