// A one-page PDF written by hand around objects that the code under test puts into an
// ObjectSink: for looking at stamp appearances with independent tools (qpdf, poppler).
#pragma once

#include <map>
#include <string>

#include "engine/stamp/stamp_style.h"

namespace velmora_test {

class MiniPdf : public pades_core::engine::ObjectSink {
 public:
  // Objects 1 to 4 are the catalog, the page tree, the page and its content.
  int reserve() override { return next_++; }
  void put(int number, std::string body) override { objects_[number] = std::move(body); }

  const std::map<int, std::string>& objects() const { return objects_; }
  // The body of the first object whose text contains `needle` ("" when none does).
  std::string find(const std::string& needle) const;

  // The whole file: a page of the given size that draws form XObject `xobject` at (x, y).
  std::string page_with_xobject(double page_width, double page_height, int xobject, double x,
                                double y) const;

 private:
  int next_ = 5;
  std::map<int, std::string> objects_;
};

// A grey-scale raster as pdftoppm writes it (PGM): one byte per pixel, 0 black, 255 white.
struct GrayImage {
  int width = 0, height = 0;
  std::string pixels;
  unsigned char at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

// Renders the first page of a PDF at `dpi` with pdftoppm; fails the test when it cannot.
GrayImage render_gray(const std::string& pdf_path, int dpi);

// The smallest rectangle (pixels, origin top-left) holding every pixel darker than
// `threshold`; empty (x1 < x0) when there is none.
struct InkBox {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
};
InkBox ink_box(const GrayImage& image, unsigned char threshold = 160);

}  // namespace velmora_test
