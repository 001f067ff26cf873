// Writing PDF syntax: numbers, names and text strings as they appear in our updates.
#pragma once

#include <string>
#include <string_view>

namespace pades_core::engine {

// A real number with at most four decimals, trailing zeros dropped ("12", "-3.5", "0.1234").
std::string pdf_number(double value);

// A text string: a literal "(...)" for printable ASCII, otherwise UTF-16BE with a byte order
// mark as a hex string, so every reader shows the same characters.
std::string pdf_text_string(std::string_view utf8);

// A name object ("/Potpis1"): bytes outside the regular characters are written as #xx.
std::string pdf_name(std::string_view name);

}  // namespace pades_core::engine
