// Checks a PDFium build where it runs (under Wine for the Windows build): opens a PDF, renders its
// first page and reads its text. Prints the page count, the dark pixels of the rendering and
// whether the page's text holds the word given; exits non-zero when any of that fails.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "third_party/pdfium/public/fpdf_text.h"
#include "third_party/pdfium/public/fpdfview.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "pdfium_probe: %s\n", what);
  return 1;
}

std::vector<char> read_file(const char* path) {
  std::vector<char> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
      bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: pdfium_probe FILE.pdf WORD");
  const std::vector<char> pdf = read_file(argv[1]);
  if (pdf.empty()) return fail("the PDF cannot be read");

  FPDF_InitLibrary();
  FPDF_DOCUMENT doc = FPDF_LoadMemDocument(pdf.data(), static_cast<int>(pdf.size()), nullptr);
  if (!doc) return fail("PDFium does not open the PDF");
  const int pages = FPDF_GetPageCount(doc);
  FPDF_PAGE page = FPDF_LoadPage(doc, 0);
  if (!page) return fail("PDFium does not load the first page");

  const int width = static_cast<int>(FPDF_GetPageWidthF(page));
  const int height = static_cast<int>(FPDF_GetPageHeightF(page));
  FPDF_BITMAP bitmap = FPDFBitmap_Create(width, height, 0);
  FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
  FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, FPDF_ANNOT);
  const auto* pixels = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap));
  const int stride = FPDFBitmap_GetStride(bitmap);
  long dark = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[y * stride + x * 4] < 128) ++dark;

  // The text as UTF-16, compared with the ASCII word given.
  FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
  const int chars = text ? FPDFText_CountChars(text) : 0;
  std::vector<unsigned short> utf16(chars + 1);
  if (chars > 0) FPDFText_GetText(text, 0, chars, utf16.data());
  std::string ascii;
  for (int i = 0; i < chars; ++i) ascii += utf16[i] < 128 ? static_cast<char>(utf16[i]) : '?';
  const bool found = ascii.find(argv[2]) != std::string::npos;

  std::printf("pages=%d dark_pixels=%ld text_has_word=%s\n", pages, dark, found ? "yes" : "no");
  if (text) FPDFText_ClosePage(text);
  FPDFBitmap_Destroy(bitmap);
  FPDF_ClosePage(page);
  FPDF_CloseDocument(doc);
  FPDF_DestroyLibrary();
  return pages > 0 && dark > 0 && found ? 0 : 1;
}
