// The form field layers that the viewer lays over a page: only the shown fields' appearances,
// placed as poppler places the fields themselves on the signed page, in a file that qpdf
// accepts; nothing for pages without fields; errors for what cannot be read.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/mini_pdf.h"
#include "support/raw_pdf.h"

using namespace pades_core;
using namespace velmora_test;

namespace {

SignConfig stamp_at(PdfBox box) {
  SignConfig s;
  s.pades_level = "B-B";
  s.visible = true;
  s.box = box;
  s.stamp_fields = std::vector<std::string>{"signer", "date"};
  return s;
}

// The first page of a PDF file as qpdf reads it, with the boxes and rotation it inherits.
struct PageGeometry {
  std::vector<double> media, crop;
  int rotate = 0;
  bool operator==(const PageGeometry&) const = default;
};

std::vector<double> numbers(QPDFObjectHandle box) {
  const auto r = box.getArrayAsRectangle();
  return {r.llx, r.lly, r.urx, r.ury};
}

PageGeometry geometry_of(const std::string& path, int page_index) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(page_index);
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  return {numbers(page.getMediaBox()), numbers(page.getCropBox()),
          rotate.isInteger() ? rotate.getIntValueAsInt() : 0};
}

// Saves the first page's layer of `pdf` to `layer_path`: it must exist and pass qpdf's check.
void save_first_page_layer(const std::string& pdf, const std::string& layer_path) {
  FormFieldLayers fields(pdf);
  const std::optional<std::string> layer = fields.page_layer(0);
  ASSERT_TRUE(layer);
  write_file(layer_path, *layer);
  expect_qpdf_clean(layer_path);
}

struct LayerCase {
  const char* name;
  const char* input;
  PdfBox box;
};

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class StampLayer : public testing::TestWithParam<LayerCase> {};

TEST_P(StampLayer, DrawsTheStampWherePopplerDrawsTheField) {
  TempDir dir;
  const std::string input = data_file(GetParam().input);
  const std::string output = dir.file("signed.pdf");
  sign_pdf(input, output, p12_rsa(), stamp_at(GetParam().box));

  const std::string layer_path = dir.file("layer.pdf");
  ASSERT_NO_FATAL_FAILURE(save_first_page_layer(output, layer_path));
  EXPECT_EQ(geometry_of(layer_path, 0), geometry_of(output, 0));

  // Every dark pixel of the layer is dark on the signed page as poppler draws it with its
  // fields, and the layer does draw the stamp.
  const GrayImage shown = render_gray(layer_path, 72);
  const GrayImage page = render_gray(output, 72);
  ASSERT_EQ(shown.width, page.width);
  ASSERT_EQ(shown.height, page.height);
  int ink = 0, stray = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      if (shown.at(x, y) >= 128) continue;
      ++ink;
      stray += page.at(x, y) >= 160;
    }
  EXPECT_GT(ink, 100);
  EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, StampLayer,
    testing::Values(LayerCase{"plain", "classic.pdf", PdfBox{60, 500, 360, 560}},
                    LayerCase{"rotated", "rotated.pdf", PdfBox{60, 300, 260, 360}},
                    LayerCase{"offset_media_box", "offset_mediabox.pdf",
                              PdfBox{160, 300, 400, 360}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormFieldLayers, NothingForPagesWithoutShownFields) {
  TempDir dir;
  FormFieldLayers plain(data_file("classic.pdf"));
  EXPECT_FALSE(plain.page_layer(0));

  // An invisible signature's field has an empty rectangle: nothing to lay over the page.
  const std::string output = dir.file("invisible.pdf");
  SignConfig s = stamp_at(PdfBox{});
  s.visible = false;
  s.box.reset();
  sign_pdf(data_file("classic.pdf"), output, p12_rsa(), s);
  FormFieldLayers invisible(output);
  EXPECT_FALSE(invisible.page_layer(0));
}

TEST(FormFieldLayers, EncryptedWithEmptyUserPasswordShowsItsStamp) {
  // The viewer opens such a file without asking, so its stamps must show too.
  TempDir dir;
  const std::string output = dir.file("signed.pdf");
  sign_pdf(data_file("classic.pdf"), output, p12_rsa(), stamp_at(PdfBox{60, 500, 360, 560}));
  const std::string encrypted = dir.file("encrypted.pdf");
  auto r = run_command({"qpdf", "--encrypt", "", "vlasnik", "256", "--", output, encrypted});
  ASSERT_EQ(r.exit_code, 0) << r.output;

  const std::string layer_path = dir.file("layer.pdf");
  ASSERT_NO_FATAL_FAILURE(save_first_page_layer(encrypted, layer_path));
  const InkBox ink = ink_box(render_gray(layer_path, 72));
  ASSERT_FALSE(ink.empty());
  // The stamp's box, 60..360 × 500..560 points, seen from the top of the 842-point page.
  EXPECT_GE(ink.x0, 60);
  EXPECT_LE(ink.x1, 360);
  EXPECT_GE(ink.y0, 842 - 560);
  EXPECT_LE(ink.y1, 842 - 500);
}

// A one-page file with a black form field whose page tree declares `count` pages.
std::string one_field_page(int count) {
  return pdf_with_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(count) + " >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /Rect [10 10 70 50] /F 4 /AP << /N 5 0 R >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 60 40] /Length 18 >>\nstream\n"
       "0 g 0 0 60 40 re f\nendstream"});
}

TEST(FormFieldLayers, PageTreeThatMiscountsGivesNoLayer) {
  // Readers that number the pages of such a tree differently could show the field on
  // another page: no layer then.
  TempDir dir;
  write_file(dir.file("sound.pdf"), one_field_page(1));
  FormFieldLayers sound(dir.file("sound.pdf"));
  EXPECT_EQ(sound.page_count(), 1);
  EXPECT_TRUE(sound.page_layer(0));

  write_file(dir.file("miscounted.pdf"), one_field_page(2));
  FormFieldLayers miscounted(dir.file("miscounted.pdf"));
  EXPECT_EQ(miscounted.page_count(), 2);
  EXPECT_THROW(miscounted.page_layer(0), PdfSigningError);
}

TEST(FormFieldLayers, PageTreeRepairedWhileWalkedGivesNoLayer) {
  // Found by fuzzing: qpdf's walk over this damaged tree leaves no pages and changes /Count.
  FormFieldLayers fields(data_file("fuzz/page_tree_repaired_while_walked.pdf"));
  EXPECT_THROW(fields.page_layer(0), PdfSigningError);
}

TEST(FormFieldLayers, UnreadableInputFails) {
  TempDir dir;
  EXPECT_THROW(FormFieldLayers(dir.file("missing.pdf")), PdfSigningError);
  const std::string locked = dir.file("locked.pdf");
  auto r = run_command(
      {"qpdf", "--encrypt", "korisnik", "vlasnik", "256", "--", data_file("classic.pdf"), locked});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_THROW(FormFieldLayers{locked}, PdfSigningError);
  write_file(dir.file("not.pdf"), "nije PDF");
  EXPECT_THROW(FormFieldLayers(dir.file("not.pdf")), PdfSigningError);
  FormFieldLayers fields(data_file("classic.pdf"));
  EXPECT_THROW(fields.page_layer(-1), PdfSigningError);
  EXPECT_THROW(fields.page_layer(1000), PdfSigningError);
}

}  // namespace
