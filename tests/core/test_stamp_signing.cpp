// Visible signatures end to end through sign_pdf: the stamp's lines in the page's text after
// flattening, its ink inside the drawn box, its widths as shaped, and a valid signature.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>

#include "engine/stamp/embedded_font.h"
#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/mini_pdf.h"

using namespace pades_core;
using namespace velmora_test;

using velmora_test::p12_rsa;

namespace {

// Signs PDFs through sign_pdf and judges the visible stamp by what outside tools see. Each test
// writes a signed copy to a temporary folder, flattens it with qpdf so that the stamp becomes page
// content, and reads the text back with pdftotext. Expected certificate values come from openssl,
// and the ink's place from comparing renderings made before and after signing. The last suite
// compares a drawn line's width with the advance that EmbeddedFont's shaping gives.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::vector<std::string> kAllItems{"signer", "date",      "reason", "location", "contact",
                                         "org",    "person_id", "issuer", "serial",   "valid_to"};

// The signer certificate's values as the openssl tool reads them, independently of our reader.
struct CertFacts {
  // Keyed by short attribute name, such as CN or O. If a name repeats, emplace keeps the first
  // value.
  std::map<std::string, std::string> subject, issuer;
  std::string serial, valid_to;
};

// Reads the output line by line: a "subject=" or "issuer=" line picks the map that the indented
// lines after it go into. This rests on the -nameopt values: sep_multiline gives each attribute
// its own line, sname the short keys, and -esc_msb leaves letters such as Đ unescaped.
CertFacts read_cert_facts(const std::string& pem) {
  auto r = run_command({"openssl", "x509", "-in", pem, "-noout", "-subject", "-issuer", "-serial",
                        "-enddate", "-nameopt", "sep_multiline,utf8,sname,-esc_msb"});
  if (r.exit_code != 0) throw std::runtime_error("openssl x509 failed: " + r.output);
  CertFacts facts;
  std::map<std::string, std::string>* names = nullptr;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    if (line == "subject=") {
      names = &facts.subject;
    } else if (line == "issuer=") {
      names = &facts.issuer;
    } else if (line.rfind("    ", 0) == 0 && names) {
      // For "    CN=Ana" eq is 6, so the key is the 2 characters from index 4 and the value starts
      // at 7.
      const size_t eq = line.find('=');
      names->emplace(line.substr(4, eq - 4), line.substr(eq + 1));
    } else if (line.rfind("serial=", 0) == 0) {
      // Starts after the 7 characters of "serial=" and skips leading zeros: "serial=0AB1" gives
      // "AB1".
      facts.serial = line.substr(line.find_first_not_of('0', 7));
    } else if (line.rfind("notAfter=", 0) == 0) {
      // "Dec 15 11:52:02 2029 GMT"
      std::istringstream date(line.substr(9));
      std::string month, time;
      int day = 0, year = 0;
      date >> month >> day >> time >> year;
      const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
      char buf[16];
      // "Dec" stands at index 33 of months, and 33 / 3 + 1 is 12, so the example date becomes
      // "15.12.2029.", 11 characters that fit in buf.
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d.", day,
                    static_cast<int>(months.find(month) / 3 + 1), year);
      facts.valid_to = buf;
    }
  }
  return facts;
}

// Pages count from 1 here, while on_page in SignConfig counts from 0. The final "-" sends the text
// to standard output, where run_command picks it up.
std::string page_text(const std::string& pdf, int page) {
  auto r = run_command({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(page), "-l",
                        std::to_string(page), pdf, "-"});
  if (r.exit_code != 0) throw std::runtime_error("pdftotext failed: " + r.output);
  return r.output;
}

// The widget's appearance drawn into the page content, as a reader prints it.
std::string flatten(const std::string& signed_pdf, const std::string& out) {
  auto r = run_command({"qpdf", "--flatten-annotations=all", signed_pdf, out});
  // qpdf also exits with a non-zero code for mere warnings, so those stop the test too.
  if (r.exit_code != 0) throw std::runtime_error("qpdf --flatten-annotations failed: " + r.output);
  return out;
}

// Matches a whole line, not a part: "Serial: AB" is not found in "Serial: AB12". The newline put
// in front lets the first line match as well.
void expect_line(const std::string& text, const std::string& line) {
  EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos)
      << "line \"" << line << "\" missing in:\n"
      << text;
}

// Pixels (72 dpi units) where the signed page differs from the unsigned one: the stamp's ink.
struct PointBox {
  // Measured from the page's lower left corner, as PDF boxes are, so top is greater than bottom.
  double left, bottom, right, top;
};

// Renders both files at the same resolution and keeps only what changed, so the page's own content
// cancels out. page_height is in points and turns rows counted from the top into heights counted
// from the bottom.
PointBox stamp_ink(const std::string& unsigned_pdf, const std::string& signed_pdf,
                   double page_height, int dpi) {
  const GrayImage before = render_gray(unsigned_pdf, dpi);
  const GrayImage after = render_gray(signed_pdf, dpi);
  // The loop below uses one index for both images, so their sizes must agree.
  if (before.width != after.width || before.height != after.height)
    throw std::runtime_error("renderings differ in size");
  GrayImage diff = after;
  // A change of more than 95 grey levels becomes black and the rest white, so faint differences do
  // not count. The casts matter: where char is signed, white is -1, and white against black would
  // differ by 1 instead of 255.
  for (size_t i = 0; i < diff.pixels.size(); ++i)
    diff.pixels[i] = std::abs(static_cast<unsigned char>(before.pixels[i]) -
                              static_cast<unsigned char>(after.pixels[i])) > 95
                         ? 0
                         : static_cast<char>(255);
  const InkBox ink = ink_box(diff, 128);
  if (ink.empty()) throw std::runtime_error("the stamp left no ink");
  // At 144 dpi the scale is 2. Columns 610 to 1099 give left 305 and right 550; the added 1
  // reaches the far edge of the last inked pixel. Rows 1280 to 1479 on an 842-point page give top
  // 202 and bottom 102.
  const double scale = dpi / 72.0;
  return {ink.x0 / scale, page_height - (ink.y1 + 1) / scale, (ink.x1 + 1) / scale,
          page_height - ink.y0 / scale};
}

void expect_inside_and_centred(const PointBox& ink, const PdfBox& box) {
  EXPECT_GE(ink.left, box.x0);
  EXPECT_LE(ink.right, box.x1);
  EXPECT_GE(ink.bottom, box.y0);
  EXPECT_LE(ink.top, box.y1);
  // The middles may differ by 1.5 points across and 3 in height, so uneven letter shapes do not
  // fail the check.
  EXPECT_NEAR((ink.left + ink.right) / 2, (box.x0 + box.x1) / 2, 1.5);
  EXPECT_NEAR((ink.bottom + ink.top) / 2, (box.y0 + box.y1) / 2, 3);
}

// Level B-B carries no signature time-stamp, so these tests need no time-stamp server.
SignConfig visible(std::vector<std::string> items, PdfBox box) {
  SignConfig s;
  s.pades_level = "B-B";
  s.visible = true;
  s.on_page = 0;
  s.box = box;
  s.stamp_fields = std::move(items);
  return s;
}

// The signing time is not known in advance, so only its form is checked, with a zone offset such
// as +02:00. The newlines at both ends demand a whole line with another before it.
const std::regex kDateLine(R"(\nDate: \d\d\.\d\d\.\d{4}\. \d\d:\d\d:\d\d [+-]\d\d:\d\d\n)");

TEST(VisibleStamp, AllTenItemsShowWithRealLetters) {
  TempDir dir;
  const std::string input = data_file("classic.pdf");
  // Read before signing, so expect_signed_copy gets the input's bytes as they were before sign_pdf
  // ran.
  const std::string before = read_file(input);
  const std::string output = dir.file("signed.pdf");
  const PdfBox box{300, 60, 560, 220};
  SignConfig s = visible(kAllItems, box);
  // The percent sign must not be taken for a placeholder, and the long dash lies outside ASCII.
  s.reason = "Odobreno — 100% saglasan";
  s.location = "Podgorica, Crna Gora";
  s.contact = "potpis@velmora.me";
  sign_pdf(input, output, p12_rsa(), s);
  expect_signed_copy(before, input, output, 1, dir.path());

  const CertFacts cert = read_cert_facts(fixture("SIGNER_RSA_CERT"));
  ASSERT_EQ(cert.subject.at("CN"), "Đorđe Šćepanović");
  const std::string text = page_text(flatten(output, dir.file("flat.pdf")), 1);
  expect_line(text, "Digitally signed by Đorđe Šćepanović");
  EXPECT_TRUE(std::regex_search(text, kDateLine)) << text;
  expect_line(text, "Reason: Odobreno — 100% saglasan");
  expect_line(text, "Location: Podgorica, Crna Gora");
  expect_line(text, "Contact: potpis@velmora.me");
  // at() throws when the certificate lacks the attribute, so a changed fixture fails here and is
  // not compared as an empty value.
  expect_line(text, "Organization: " + cert.subject.at("O"));
  expect_line(text, "ID: " + cert.subject.at("serialNumber"));
  expect_line(text, "Issuer: " + cert.issuer.at("CN"));
  expect_line(text, "Serial: " + cert.serial);
  expect_line(text, "Valid until: " + cert.valid_to);

  expect_inside_and_centred(stamp_ink(input, output, 842, 144), box);
}

// The name ends up in the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct DefaultCase {
  const char* name;
  std::string input;
  std::string font_path;  // "" finds the shipped font; a folder makes it go without one
  std::string expected_signer_line;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class DefaultItems : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultItems, TwoLinesInTheBox) {
  TempDir dir;
  const std::string input = data_file(GetParam().input);
  const std::string before = read_file(input);
  const std::string output = dir.file("signed.pdf");
  const PdfBox box{60, 500, 330, 560};
  SignConfig s = visible({"signer", "date"}, box);
  // The temporary folder does not exist yet when the table is built, so "<folder>" is swapped for
  // its path here.
  s.font_path = GetParam().font_path == "<folder>" ? dir.path() : GetParam().font_path;
  sign_pdf(input, output, p12_rsa(), s);
  expect_signed_copy(before, input, output, 1, dir.path());
  const std::string text = page_text(flatten(output, dir.file("flat.pdf")), 1);
  expect_line(text, GetParam().expected_signer_line);
  EXPECT_TRUE(std::regex_search(text, kDateLine)) << text;
  // stamp_ink turns image rows straight into PDF heights, which fits an upright page only, so the
  // rotated page is checked by its text alone.
  if (GetParam().input == "classic.pdf")
    expect_inside_and_centred(stamp_ink(input, output, 842, 144), box);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultItems,
    testing::Values(
        DefaultCase{"shipped_font", "classic.pdf", "", "Digitally signed by Đorđe Šćepanović"},
        DefaultCase{"dejavu", "classic.pdf", kDejaVu, "Digitally signed by Đorđe Šćepanović"},
        DefaultCase{"no_font", "classic.pdf", "<folder>", "Digitally signed by Dorde Scepanovic"},
        DefaultCase{"rotated_page", "rotated.pdf", "", "Digitally signed by Đorđe Šćepanović"}),
    [](const auto& info) { return std::string(info.param.name); });

// path is a function, so the font's place is worked out when the test runs and not when the table
// is built.
struct FontCase {
  const char* name;
  std::string (*path)();
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class DrawnWidth : public testing::TestWithParam<FontCase> {};

// As poppler positions the signed page's text, a stamp line is as wide as HarfBuzz's advances
// at the used size, for a 1000- and a 2048-unit font alike.
TEST_P(DrawnWidth, LineWidthMatchesShaping) {
  TempDir dir;
  const std::string output = dir.file("signed.pdf");
  SignConfig s = visible({"signer", "date"}, PdfBox{60, 500, 360, 560});
  s.font_path = GetParam().path();
  sign_pdf(data_file("classic.pdf"), output, p12_rsa(), s);
  const std::string signed_pdf = read_file(output);
  // The expected width below is worked out for size 10, so another size stops the test. The search
  // reads raw bytes, so it also needs the stamp's content stream uncompressed.
  ASSERT_NE(signed_pdf.find("/F1 10 Tf"), std::string::npos) << "a roomy box keeps size 10";

  auto r = run_command({"pdftotext", "-bbox", "-f", "1", "-l", "1",
                        flatten(output, dir.file("flat.pdf")), dir.file("words.html")});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string html = read_file(dir.file("words.html"));
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  // The start values lie outside the page, so the line's first word replaces them. A line_y of -1
  // means "Digitally" has not been seen yet.
  double x0 = 1e9, x1 = -1e9, line_y = -1;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word_re);
       it != std::sregex_iterator(); ++it) {
    const std::string word = (*it)[5];
    if (word == "Digitally") line_y = std::stod((*it)[2]);
    // Words whose top lies within 2 points of that of "Digitally" belong to its line. The line
    // starts with that word, so a single pass finds them all.
    if (line_y >= 0 && std::abs(std::stod((*it)[2]) - line_y) < 2) {
      x0 = std::min(x0, std::stod((*it)[1]));
      x1 = std::max(x1, std::stod((*it)[3]));
    }
  }
  ASSERT_GE(line_y, 0) << html;
  engine::EmbeddedFont font(GetParam().path());
  // The advance is in font units: 20480 units at 2048 per em are 10 em, so 100 points at size 10.
  const double expected =
      static_cast<double>(font.shape("Digitally signed by Đorđe Šćepanović").advance) * 10 /
      font.units_per_em();
  EXPECT_NEAR(x1 - x0, expected, expected * 0.02);
}

// Code that took 1000 units per em for granted would pass with the first font and draw the second
// about twice as wide.
INSTANTIATE_TEST_SUITE_P(
    Fonts, DrawnWidth,
    testing::Values(FontCase{"SourceSans3", [] { return bin_dir() + "/SourceSans3-Regular.ttf"; }},
                    FontCase{"DejaVuSans", [] { return kDejaVu; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
