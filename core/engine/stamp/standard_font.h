// The stamp's font when no TrueType font is embedded: Helvetica, one of the standard fonts
// every PDF reader has, with WinAnsi encoding and ASCII text.
#pragma once

#include <string>
#include <string_view>

#include "engine/stamp/stamp_style.h"

namespace pades_core::engine {

// Helvetica's vertical extent per em, from its font metrics.
inline constexpr double kHelveticaAscent = 0.718;
inline constexpr double kHelveticaDescent = 0.207;

// The text as single-byte ASCII: each character outside ASCII becomes '?', each control
// character a blank.
std::string helvetica_text(std::string_view utf8);

// Advance of a byte of helvetica_text() in thousandths of an em.
double helvetica_width(char c);

// Writes the font dictionary; returns its object number.
int write_helvetica(ObjectSink& sink);

}  // namespace pades_core::engine
