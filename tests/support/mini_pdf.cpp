/*
 * Turns a set of collected objects into a complete one-page PDF and measures what a renderer makes
 * of it. page_with_xobject serialises the objects with a classic cross-reference table. For a PDF
 * on disk, render_gray runs pdftoppm and parses the PGM it leaves, and ink_box reduces those
 * pixels to the rectangle of dark ones. PDF positions count upwards from the bottom left of the
 * page, image rows downwards from the top.
 */
#include "support/mini_pdf.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/fixture.h"

namespace velmora_test {

std::string MiniPdf::find(const std::string& needle) const {
  for (const auto& [number, body] : objects_)
    if (body.find(needle) != std::string::npos) return body;
  return {};
}

std::string MiniPdf::page_with_xobject(double page_width, double page_height, int xobject, double x,
                                       double y) const {
  std::ostringstream content;
  content << "q 1 0 0 1 " << x << " " << y << " cm /Stamp Do Q\n";
  // Works on a copy, so the collected objects stay as they are and one MiniPdf can yield several
  // pages; numbers 1 to 4 are overwritten here.
  std::map<int, std::string> all = objects_;
  all[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  all[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  std::ostringstream page;
  page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << page_width << " " << page_height
       << "] /Resources << /XObject << /Stamp " << xobject << " 0 R >> >> /Contents 4 0 R >>";
  all[3] = page.str();
  all[4] = "<< /Length " + std::to_string(content.str().size()) + " >>\nstream\n" + content.str() +
           "endstream";

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // The map is ordered, so its last key is the highest number, and /Size is one more because
  // object 0 counts. With objects 1 to 4 and 6, size is 7 and number 5 gets a free entry below.
  const int size = all.rbegin()->first + 1;
  std::vector<size_t> offsets(static_cast<size_t>(size), 0);
  for (const auto& [number, body] : all) {
    offsets[static_cast<size_t>(number)] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int n = 1; n < size; ++n) {
    // Readers find an entry by multiplication, so each must be exactly 20 bytes: 10 digits, space,
    // 5 digits, space, letter, space, newline.
    char line[32];
    if (all.count(n))
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<size_t>(n)]);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

GrayImage render_gray(const std::string& pdf_path, int dpi) {
  // The picture goes to a folder of its own, never beside the PDF (which may be test data).
  TempDir scratch;
  const std::string prefix = scratch.file("render");
  const auto r = run_command(
      {"pdftoppm", "-gray", "-r", std::to_string(dpi), "-singlefile", pdf_path, prefix});
  if (r.exit_code != 0) throw std::runtime_error("pdftoppm failed: " + r.output);
  const std::string data = read_file(prefix + ".pgm");
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Takes just the one whitespace byte that ends the header; skipping more could swallow pixels
  // whose value happens to equal a whitespace character.
  in.get();
  if (magic != "P5" || width <= 0 || height <= 0 || max != 255)
    throw std::runtime_error("unexpected pdftoppm output");
  GrayImage image;
  image.width = width;
  image.height = height;
  image.pixels = data.substr(static_cast<size_t>(in.tellg()));
  if (image.pixels.size() < static_cast<size_t>(width) * height)
    throw std::runtime_error("short pdftoppm output");
  return image;
}

InkBox ink_box(const GrayImage& image, unsigned char threshold) {
  // Starts inside out, so the first dark pixel sets all four edges, and an image without one keeps
  // x1 below x0, which empty() reports.
  InkBox box{image.width, image.height, -1, -1};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y) < threshold) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
  return box;
}

}  // namespace velmora_test
