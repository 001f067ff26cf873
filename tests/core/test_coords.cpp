// The forward mapping from a rectangle drawn on a page image to a PDF box.
#include <gtest/gtest.h>

#include <string>

#include "pades_core/pades_core.h"

using pades_core::image_box_to_pdf_box;
using pades_core::PdfBox;

namespace {

struct Drag {
  std::string name;
  double rx0, ry0, rx1, ry1, zoom, page_height;
  PdfBox expected;
};

void PrintTo(const Drag& d, std::ostream* os) { *os << d.name; }

// Decimal literals, not the same division the code does, so that an exchanged corner or a
// missing flip shows up.
const Drag kDrags[] = {
    // Page 842 points high, zoom 1.5, a drag from (100, 200) to (300, 260).
    {"example_a",
     100,
     200,
     300,
     260,
     1.5,
     842,
     {66.66666666666667, 668.6666666666666, 200.0, 708.6666666666666}},
    // The smallest rectangle the page widget commits: 6 x 6 at (10, 10).
    {"example_b", 10, 10, 15, 15, 1.5, 842, {6.666666666666667, 832.0, 10.0, 835.3333333333334}},
    {"zoom_one_is_points", 0, 0, 595, 842, 1.0, 842, {0, 0, 595, 842}},
    {"zoom_four_letter_page", 400, 800, 1000, 1200, 4.0, 792, {100, 492, 250, 592}},
    // Nothing is rounded: a third of a point stays a third.
    {"fractions_kept",
     1,
     1,
     2,
     2,
     3.0,
     100,
     {0.3333333333333333, 99.33333333333333, 0.6666666666666666, 99.66666666666667}},
    // Nothing is clipped: left of the image gives a negative x0, above it y1 beyond the page.
    {"reaches_left_and_above", -30, -45, 60, 90, 1.5, 842, {-20, 782, 40, 872}},
    {"reaches_right_and_below", 900, 1200, 1000, 1300, 1.0, 842, {900, -458, 1000, -358}},
    {"degenerate_column", 50, 10, 50, 40, 1.0, 100, {50, 60, 50, 90}},
};

class ForwardMapping : public testing::TestWithParam<Drag> {};

TEST_P(ForwardMapping, GivesTheBox) {
  const Drag& d = GetParam();
  const PdfBox box = image_box_to_pdf_box(d.rx0, d.ry0, d.rx1, d.ry1, d.zoom, d.page_height);
  EXPECT_DOUBLE_EQ(box.x0, d.expected.x0);
  EXPECT_DOUBLE_EQ(box.y0, d.expected.y0);
  EXPECT_DOUBLE_EQ(box.x1, d.expected.x1);
  EXPECT_DOUBLE_EQ(box.y1, d.expected.y1);
  EXPECT_LE(box.x0, box.x1);
  EXPECT_LE(box.y0, box.y1);
}

// The corners may come in either order, in x, in y or in both: the box is the same, bit for bit.
TEST_P(ForwardMapping, CornerOrderDoesNotMatter) {
  const Drag& d = GetParam();
  const PdfBox straight = image_box_to_pdf_box(d.rx0, d.ry0, d.rx1, d.ry1, d.zoom, d.page_height);
  struct Swap {
    const char* name;
    double rx0, ry0, rx1, ry1;
  };
  const Swap swaps[] = {
      {"x swapped", d.rx1, d.ry0, d.rx0, d.ry1},
      {"y swapped", d.rx0, d.ry1, d.rx1, d.ry0},
      {"both swapped", d.rx1, d.ry1, d.rx0, d.ry0},
  };
  for (const Swap& s : swaps) {
    EXPECT_EQ(image_box_to_pdf_box(s.rx0, s.ry0, s.rx1, s.ry1, d.zoom, d.page_height), straight)
        << s.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Drags, ForwardMapping, testing::ValuesIn(kDrags),
                         [](const testing::TestParamInfo<Drag>& info) { return info.param.name; });

// The exact values of worked example A, which the viewer's reverse mapping relies on: the
// 1.75 row comes back one pixel short only because of these last bits.
TEST(ForwardMappingBits, ExampleAHeightAtZoomOneAndThreeQuarters) {
  const PdfBox box = image_box_to_pdf_box(100, 200, 300, 260, 1.5, 842);
  const double height_px = (842 - box.y0) * 1.75 - (842 - box.y1) * 1.75;
  EXPECT_LT(height_px, 70.0);
  EXPECT_GT(height_px, 69.9999);
}

}  // namespace
