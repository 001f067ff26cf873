// Reduction of stamp text to ASCII for the standard font.
#include <gtest/gtest.h>

#include <ostream>

#include "src/stamp.h"

namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Translit : public ::testing::TestWithParam<Case> {};

TEST_P(Translit, ReducesToAscii) {
  const std::string out = pades_core::_ascii_translit(GetParam().input);
  EXPECT_EQ(out, GetParam().expected);
  for (unsigned char c : out) EXPECT_LT(c, 128) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Translit,
    ::testing::Values(Case{"montenegrin_name", "Đorđe Šćepanović", "Dorde Scepanovic"},
                      Case{"all_ten_letters", "čćžšđ ČĆŽŠĐ", "cczsd CCZSD"},
                      // The same letters written as base letter plus combining caron/acute.
                      Case{"decomposed_letters", "c\u030Cc\u0301z\u030Cs\u030C", "cczs"},
                      Case{"umlaut", "Müller", "Muller"}, Case{"ligature", "\uFB01le", "file"},
                      Case{"superscript", "x²", "x2"}, Case{"o_with_stroke", "Øresund", "resund"},
                      Case{"en_dash_between_blanks", "a – b", "a  b"},
                      Case{"em_dash_between_blanks", "a — b", "a  b"},
                      Case{"cyrillic_name", "Шћепановић", ""},
                      Case{"cyrillic_two_names_keep_the_blank", "Ђорђе Шћепановић", " "},
                      Case{"ascii_unchanged", "Date: %(ts)s (100%)\tx", "Date: %(ts)s (100%)\tx"},
                      Case{"placeholder_kept", "Digitally signed by %(signer)s",
                           "Digitally signed by %(signer)s"},
                      Case{"empty", "", ""},
                      // Bytes that are no UTF-8 are dropped instead of failing the whole text.
                      Case{"invalid_utf8", std::string("ab\xC3(\xFF") + "č", "ab(c"},
                      // A NUL character does not end the text.
                      Case{"embedded_nul", std::string("a\0č", 4), std::string("a\0c", 3)},
                      Case{"astral_plane", "smile \U0001F600!", "smile !"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
