// The stamp's appearance stream, placed on a hand-written page and examined with qpdf and
// poppler: real letters in text extraction, widths by the font's own units per em, the text
// centred and shrunk into the box.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "engine/stamp/embedded_font.h"
#include "engine/stamp/hb.h"
#include "engine/stamp/stamp_appearance.h"
#include "support/fixture.h"
#include "support/mini_pdf.h"

namespace engine = pades_core::engine;
namespace hb = pades_core::hb;
using velmora_test::MiniPdf;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A function rather than a constant, so bin_dir is asked when a test runs and not during static
// initialisation.
std::string source_sans() { return velmora_test::bin_dir() + "/SourceSans3-Regular.ttf"; }

struct FontCase {
  const char* name;
  // A function pointer, so the table can be built before the paths are known; the lambda without
  // captures converts to it.
  std::string (*path)();
  // The units per em the font is expected to declare. The two values differ so that a width scaled
  // with a fixed 1000 would be noticed.
  unsigned upem;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

const FontCase kFonts[] = {
    {"SourceSans3", source_sans, 1000},
    {"DejaVuSans", [] { return kDejaVu; }, 2048},
};

// The style gets both the loaded font and its path. The font is shared as const, so copies of the
// style refer to one loaded object.
engine::StampStyle style_with_font(const std::string& text, const std::string& font_path) {
  engine::StampStyle style;
  style.text = text;
  engine::TextBoxStyle box;
  box.font = std::make_shared<const engine::EmbeddedFont>(font_path);
  box.font_path = font_path;
  style.text_box = box;
  return style;
}

engine::StampStyle style_without_font(const std::string& text) {
  engine::StampStyle style;
  style.text = text;
  return style;
}

const engine::StampValues kValues{"Đorđe Šćepanović", "15.12.2026. 10:33:28 +01:00"};

// A page of 300 x 200 points with the stamp's box at (50, 60).
struct Placed {
  MiniPdf sink;
  // Object number of the appearance stream within sink.
  int xobject = 0;
  std::string path;
  // In PDF coordinates: the origin is the page's lower left corner and y grows upwards.
  double box_x = 50, box_y = 60, width = 0, height = 0;
  static constexpr double kPageWidth = 300, kPageHeight = 200;
};

// Fills an out parameter because GoogleTest's ASSERT macros need a function returning void. The
// order is fixed: the appearance is added to the sink first, and its object number then goes into
// the page around it. If the qpdf check fails, only this function is left and the caller
// continues.
void place(Placed& out, const velmora_test::TempDir& dir, const engine::StampStyle& style,
           double width, double height, const engine::StampValues& values = kValues) {
  out.width = width;
  out.height = height;
  out.xobject = engine::build_stamp_appearance(out.sink, style, width, height, values);
  out.path = dir.file("stamp.pdf");
  velmora_test::write_file(
      out.path, out.sink.page_with_xobject(Placed::kPageWidth, Placed::kPageHeight, out.xobject,
                                           out.box_x, out.box_y));
  const auto check = velmora_test::run_command({"qpdf", "--check", out.path});
  ASSERT_EQ(check.exit_code, 0) << check.output;
}

// The options must come before the path, and the final "-" sends the text to standard output. A
// failing tool throws, so a caller does not mistake its output for page text.
std::string pdftotext(const std::string& path, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{"pdftotext", "-enc", "UTF-8"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(path);
  argv.push_back("-");
  const auto r = velmora_test::run_command(argv);
  if (r.exit_code != 0) throw std::runtime_error("pdftotext failed: " + r.output);
  return r.output;
}

// Coordinates as pdftotext reports them: in points with y growing downwards from the top of the
// page, the opposite of the box in Placed.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

std::vector<Word> words(const std::string& path) {
  const std::string html = pdftotext(path, {"-bbox"});
  // Static, so the expression is compiled once. The groups are the four coordinates and the word
  // itself.
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re);
       it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                   std::stod((*it)[4]), (*it)[5]});
  return out;
}

// The size of the "/F1 <size> Tf" in the appearance.
double font_size(const MiniPdf& sink) {
  static const std::regex tf(R"(/F1 ([0-9.]+) Tf)");
  std::smatch m;
  // Searches the form object's text, so it relies on the content stream being stored uncompressed
  // in the sink. "/F1 10 Tf" gives 10.
  const std::string body = sink.find("/Subtype /Form");
  if (!std::regex_search(body, m, tf)) throw std::runtime_error("no Tf in " + body);
  return std::stod(m[1]);
}

// HarfBuzz's own advance sum of a line, loaded independently of the code under test.
double hb_line_width(const std::string& font_path, const std::string& line, double size) {
  engine::EmbeddedFont font(font_path);
  // Advances are in font units: 15000 units at size 10 make 150 points with 1000 units per em, and
  // 30720 units make the same with 2048.
  return static_cast<double>(font.shape(line).advance) * size / font.units_per_em();
}

class WithFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(WithFont, TextExtractionGivesTheRealLetters) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir,
        style_with_font("Digitally signed by %(signer)s\nDate: %(ts)s\nčćžšđ ČĆŽŠĐ office",
                        GetParam().path()),
        220, 70);
  // The page is read back as text, so this passes only if the ToUnicode map leads from the glyph
  // ids to the original letters.
  const std::string text = pdftotext(p.path);
  EXPECT_NE(text.find("Digitally signed by Đorđe Šćepanović\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Date: 15.12.2026. 10:33:28 +01:00\n"), std::string::npos) << text;
  // "ffi" may be one ligature glyph; its ToUnicode entry gives back the three letters.
  EXPECT_NE(text.find("čćžšđ ČĆŽŠĐ office\n"), std::string::npos) << text;
}

TEST_P(WithFont, EmbeddedAsIdentityCidFontWithSubset) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir, style_with_font("Digitally signed by %(signer)s", GetParam().path()), 200, 40);
  const std::string type0 = p.sink.find("/Subtype /Type0");
  EXPECT_NE(type0.find("/Encoding /Identity-H"), std::string::npos) << type0;
  EXPECT_NE(type0.find("/ToUnicode"), std::string::npos) << type0;
  const std::string cid = p.sink.find("/Subtype /CIDFontType2");
  EXPECT_NE(cid.find("/CIDToGIDMap /Identity"), std::string::npos) << cid;
  // A subset font's name carries a tag of six capital letters and a plus sign.
  EXPECT_TRUE(std::regex_search(cid, std::regex(R"(/BaseFont /[A-Z]{6}\+)"))) << cid;
  const std::string file = p.sink.find("/Length1");
  ASSERT_FALSE(file.empty());
  const size_t full = velmora_test::read_file(GetParam().path()).size();
  // A quarter of the full file is a generous limit for the few letters used, yet far below a font
  // embedded whole.
  EXPECT_LT(file.size(), full / 4) << "the font is not subset";
  const std::string xobject = p.sink.objects().at(p.xobject);
  // rfind with position 0 tests the beginning only. The box starts at 0 0 and not at the place on
  // the page, since positioning is left to whoever draws the form.
  EXPECT_EQ(xobject.rfind("<< /Type /XObject /Subtype /Form /BBox [0 0 200 40]", 0), 0u) << xobject;
}

// /W holds each used glyph's advance scaled by 1000 / units per em, so 1000- and 2048-unit
// fonts alike are spaced as shaped.
TEST_P(WithFont, WidthsScaledByUnitsPerEm) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir, style_with_font("Digitally signed by %(signer)s", GetParam().path()), 200, 40);
  const std::string cid = p.sink.find("/Subtype /CIDFontType2");
  const size_t w = cid.find("/W [");
  ASSERT_NE(w, std::string::npos) << cid;
  // Reparse "/W [ first [w1 w2 ...] first [...] ]".
  std::map<unsigned, double> widths;
  static const std::regex run_re(R"((\d+) \[([^\]]*)\])");
  // Relies on /CIDToGIDMap following /W in the dictionary, as its position ends the slice.
  const std::string array = cid.substr(w, cid.find("/CIDToGIDMap") - w);
  for (auto it = std::sregex_iterator(array.begin(), array.end(), run_re);
       it != std::sregex_iterator(); ++it) {
    // A run gives its first glyph id and then widths for consecutive ids: "3 [226 540] 9 [500]"
    // becomes 3 to 226, 4 to 540 and 9 to 500.
    unsigned gid = static_cast<unsigned>(std::stoul((*it)[1]));
    std::istringstream values((*it)[2].str());
    double v;
    while (values >> v) widths[gid++] = v;
  }
  // Guards the loop below, which would pass without checking anything if the array had not been
  // parsed.
  ASSERT_GE(widths.size(), 15u) << array;

  hb::BlobPtr blob(hb_blob_create_from_file(GetParam().path().c_str()));
  hb::FacePtr face(hb_face_create(blob.get(), 0));
  hb::FontPtr font(hb_font_create(face.get()));
  ASSERT_EQ(hb_face_get_upem(face.get()), GetParam().upem);
  // The ids from /W are looked up in the full font, so this also requires the subset to keep the
  // original glyph ids. An advance of 1229 in a 2048-unit font must appear as about 600.1.
  for (const auto& [gid, width] : widths)
    EXPECT_NEAR(width, hb_font_get_glyph_h_advance(font.get(), gid) * 1000.0 / GetParam().upem,
                0.001)
        << "glyph " << gid;
}

// As poppler lays the line out, it is as wide as HarfBuzz's advances at the used size.
TEST_P(WithFont, DrawnLineWidthMatchesShaping) {
  velmora_test::TempDir dir;
  Placed p;
  const std::string line = "Digitally signed by Đorđe Šćepanović";
  place(p, dir, style_with_font("%(signer)s\nDigitally signed by %(signer)s", GetParam().path()),
        230, 50);
  const double size = font_size(p.sink);
  // The box has room for both lines, so the text is not shrunk and the width is compared at the
  // full size.
  EXPECT_EQ(size, 10);
  const auto all = words(p.path);
  ASSERT_FALSE(all.empty());
  // The second line's words: those whose top lies below the first word's.
  double x0 = 1e9, x1 = -1e9;
  // Words of one line have nearly the same top, while the next line starts more than 5 points
  // lower at size 10. The outer edges of its words include the spaces between them.
  for (const auto& word : all)
    if (word.y0 > all.front().y0 + 5) x0 = std::min(x0, word.x0), x1 = std::max(x1, word.x1);
  const double expected = hb_line_width(GetParam().path(), line, size);
  EXPECT_NEAR(x1 - x0, expected, expected * 0.02) << "drawn " << x1 - x0;
}

// Rendered, the ink lies inside the box and its middle is the box's middle; a box with room
// to spare keeps size 10 (never enlarged).
TEST_P(WithFont, CentredInTheBoxAtSizeTen) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir, style_with_font("Digitally signed by %(signer)s\nDate: %(ts)s", GetParam().path()),
        220, 90);
  EXPECT_EQ(font_size(p.sink), 10);
  // At 288 dots per inch a point is 4 pixels, which is the scale used to get back to points.
  const auto image = velmora_test::render_gray(p.path, 288);
  const auto ink = velmora_test::ink_box(image);
  ASSERT_FALSE(ink.empty());
  const double scale = 288.0 / 72;
  // x1 is the last inked pixel, so its right edge lies one pixel further.
  const double left = ink.x0 / scale, right = (ink.x1 + 1) / scale;
  // Image rows count from the top and PDF y from the bottom: row 400 is 100 points down, hence y
  // 100 on a page 200 points high.
  const double top = Placed::kPageHeight - ink.y0 / scale;
  const double bottom = Placed::kPageHeight - (ink.y1 + 1) / scale;
  EXPECT_GE(left, p.box_x);
  EXPECT_LE(right, p.box_x + p.width);
  EXPECT_GE(bottom, p.box_y);
  EXPECT_LE(top, p.box_y + p.height);
  EXPECT_NEAR((left + right) / 2, p.box_x + p.width / 2, 1.5);
  // The vertical tolerance is wider, because the inked height depends on which letters rise above
  // or hang below the line.
  EXPECT_NEAR((top + bottom) / 2, p.box_y + p.height / 2, 3);
}

// A box too small for the text at size 10: the text shrinks until every line's advances fit.
TEST_P(WithFont, ShrunkToFitASmallBox) {
  velmora_test::TempDir dir;
  const std::string line2 = "Date: 15.12.2026. 10:33:28 +01:00";
  // Each box forces shrinking by a different side. Two lines at size 10 fit into 60 points of
  // height, so the first is limited by its width; the second is wide enough but has just 12 points
  // of height.
  for (auto [width, height] : {std::pair{90.0, 60.0}, std::pair{300.0, 12.0}}) {
    Placed p;
    place(p, dir,
          style_with_font("Digitally signed by %(signer)s\nDate: %(ts)s", GetParam().path()), width,
          height);
    const double size = font_size(p.sink);
    EXPECT_LT(size, 10);
    // The lower bound catches text that fits merely because it has become unreadably small.
    EXPECT_GT(size, 2);
    EXPECT_LE(hb_line_width(GetParam().path(), "Digitally signed by Đorđe Šćepanović", size),
              width);
    EXPECT_LE(hb_line_width(GetParam().path(), line2, size), width);
    const auto ink = velmora_test::ink_box(velmora_test::render_gray(p.path, 288));
    ASSERT_FALSE(ink.empty());
    const double scale = 288.0 / 72;
    // The margin of 0.25 points is one pixel at this resolution, which allows for edges smoothed
    // over a pixel boundary.
    EXPECT_GE(ink.x0 / scale, p.box_x - 0.25);
    EXPECT_LE((ink.x1 + 1) / scale, p.box_x + width + 0.25);
    EXPECT_GE(Placed::kPageHeight - (ink.y1 + 1) / scale, p.box_y - 0.25);
    EXPECT_LE(Placed::kPageHeight - ink.y0 / scale, p.box_y + height + 0.25);
  }
}

// Runs each WithFont test once for both fonts, with names ending in /SourceSans3 or /DejaVuSans.
INSTANTIATE_TEST_SUITE_P(Fonts, WithFont, ::testing::ValuesIn(kFonts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WithoutFont, HelveticaWinAnsiAndAsciiText) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir, style_without_font("Digitally signed by Dorde Scepanovic\nDate: %(ts)s"), 220, 60);
  const std::string text = pdftotext(p.path);
  EXPECT_NE(text.find("Digitally signed by Dorde Scepanovic\nDate: 15.12.2026. 10:33:28 +01:00"),
            std::string::npos)
      << text;
  const std::string font = p.sink.find("/Type /Font");
  // Compared as a whole, so an added key such as /Widths or /FontDescriptor would fail the test
  // too.
  EXPECT_EQ(font,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_TRUE(p.sink.find("/FontFile").empty());
  EXPECT_EQ(font_size(p.sink), 10);
}

// Text that still holds other letters never reaches the page as broken bytes.
TEST(WithoutFont, NonAsciiBecomesQuestionMark) {
  velmora_test::TempDir dir;
  Placed p;
  // Parentheses and the backslash have a meaning of their own in PDF strings, so they come back
  // unchanged only if they were escaped.
  place(p, dir, style_without_font("Ime: %(signer)s (a\\b)"), 220, 40);
  const std::string text = pdftotext(p.path);
  // One question mark stands for each character, not for each byte: Đ takes two bytes in UTF-8 but
  // gives a single mark.
  EXPECT_NE(text.find("Ime: ?or?e ??epanovi? (a\\b)"), std::string::npos) << text;
}

TEST(WithoutFont, ShrunkAndInsideTheBox) {
  velmora_test::TempDir dir;
  Placed p;
  // The run of wide letters makes the first line the one that decides the size in a box 80 points
  // wide.
  place(p, dir, style_without_font("Digitally signed by WWWWWWWWWWWWWWWWWWWW\nDate: %(ts)s"), 80,
        30);
  const double size = font_size(p.sink);
  EXPECT_LT(size, 10);
  const auto ink = velmora_test::ink_box(velmora_test::render_gray(p.path, 288));
  ASSERT_FALSE(ink.empty());
  const double scale = 288.0 / 72;
  EXPECT_GE(ink.x0 / scale, p.box_x - 0.25);
  EXPECT_LE((ink.x1 + 1) / scale, p.box_x + 80 + 0.25);
  // The middle between the left edge of the first inked pixel and the right edge of the last,
  // converted to points.
  EXPECT_NEAR((ink.x0 + ink.x1 + 1) / 2 / scale, p.box_x + 40, 1.5);
}

TEST(Appearance, EmptyTextGivesEmptyFormWithBox) {
  velmora_test::TempDir dir;
  Placed p;
  place(p, dir, style_with_font("", source_sans()), 120, 30, {});
  // The style does carry a font, yet with no text to draw no font object may be written.
  EXPECT_TRUE(p.sink.find("/Type /Font").empty());
  EXPECT_NE(p.sink.objects().at(p.xobject).find("/BBox [0 0 120 30]"), std::string::npos);
  // pdftotext ends a page with a form feed, so blanks, line ends and form feeds count as no text.
  EXPECT_EQ(pdftotext(p.path).find_first_not_of(" \n\f"), std::string::npos);
}

struct PlaceholderCase {
  const char* name;
  std::string text;
  engine::StampValues values;
  std::string expected;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class Placeholders : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(Placeholders, OnlyTheTwoExactPlaceholders) {
  // A plain text function, tested without building a PDF.
  EXPECT_EQ(engine::fill_stamp_placeholders(GetParam().text, GetParam().values),
            GetParam().expected);
}

// In other_percent_signs_stay, "%%(ts)s" becomes "%T": a doubled percent sign is no escape, so the
// first one stays and the second begins the placeholder. values_not_filled_again needs a single
// pass over the text; replacing the signer first and the time afterwards would turn its result
// into "%(signer)s|%(signer)s".
INSTANTIATE_TEST_SUITE_P(
    Table, Placeholders,
    ::testing::Values(PlaceholderCase{"both",
                                      "Potpisao %(signer)s\nDatum: %(ts)s",
                                      {"Ana", "01.02.2026."},
                                      "Potpisao Ana\nDatum: 01.02.2026."},
                      PlaceholderCase{
                          "repeated", "%(signer)s/%(signer)s %(ts)s%(ts)s", {"A", "T"}, "A/A TT"},
                      PlaceholderCase{"other_percent_signs_stay",
                                      "100% %s %(name)s %(ts) %%(ts)s",
                                      {"A", "T"},
                                      "100% %s %(name)s %(ts) %T"},
                      PlaceholderCase{"values_not_filled_again",
                                      "%(signer)s|%(ts)s",
                                      {"%(ts)s", "%(signer)s"},
                                      "%(ts)s|%(signer)s"},
                      PlaceholderCase{"empty_values", "by %(signer)s.", {"", ""}, "by ."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
