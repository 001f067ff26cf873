// Hexadecimal text for bytes (CKA_ID and the like).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pades_core {

// Lower-case, two digits a byte, no separators.
std::string hex_encode(std::span<const unsigned char> bytes);

// Either letter case; white space between byte pairs is skipped. Throws ConfigError for an
// odd number of digits or a character that is not a hexadecimal digit.
std::vector<unsigned char> hex_decode(std::string_view text);

}  // namespace pades_core
