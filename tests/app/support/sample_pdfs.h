// Small PDFs for the viewer's tests and the render benchmark, written by our own code: pages
// drawn with Qt's PDF writer, and hand-made files for the shapes a writer never produces (no
// pages, a page tree that promises more pages than it holds). Needs a QGuiApplication.
#pragma once

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/raw_pdf.h"

namespace sample_pdfs {

// Where page `index` (from 0) carries its black mark, in points from the page's top-left
// corner: each page has it elsewhere, so a rendered image tells which page it shows.
inline QRectF mark_rect(int index) { return QRectF(100 + 50 * index, 100, 60, 40); }

// One page per size (in points), each with its mark and a line of text naming the page.
inline void write_pages(const QString& path, const std::vector<QSizeF>& sizes) {
  if (sizes.empty()) throw std::invalid_argument("write_pages needs at least one page");
  QPdfWriter writer(path);
  writer.setResolution(72);  // painter units are points
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(sizes[0], QPageSize::Point));
  QPainter painter(&writer);
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) {
      writer.setPageSize(QPageSize(sizes[i], QPageSize::Point));
      writer.newPage();
    }
    painter.fillRect(mark_rect(int(i)), Qt::black);
    painter.drawText(QPointF(100, 200), QStringLiteral("Strana %1").arg(i + 1));
  }
  if (!painter.end()) throw std::runtime_error("cannot write " + path.toStdString());
}

// An A4 page of small running text, line after line (the kind of page a contract is).
inline void write_text_page(const QString& path) {
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  QFont font(QStringLiteral("Serif"));
  font.setPointSizeF(8);
  painter.setFont(font);
  const QStringList words = {QStringLiteral("ugovor"),  QStringLiteral("strana"),
                             QStringLiteral("potpis"),  QStringLiteral("član"),
                             QStringLiteral("obaveza"), QStringLiteral("rok"),
                             QStringLiteral("isplata"), QStringLiteral("naknada")};
  QRandomGenerator random(7);
  for (double y = 40; y < 810; y += 9.5) {
    QString line;
    while (line.size() < 120) line += words[random.bounded(int(words.size()))] + QLatin1Char(' ');
    painter.drawText(QPointF(36, y), line);
  }
  if (!painter.end()) throw std::runtime_error("cannot write " + path.toStdString());
}

// An A4 page filled by one large photograph-like image (noise over a gradient, so that it
// does not compress to nothing).
inline void write_image_page(const QString& path) {
  QImage photo(1654, 2339, QImage::Format_RGB32);  // A4 at 200 dpi
  QRandomGenerator random(11);
  for (int y = 0; y < photo.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < photo.width(); ++x) {
      const int n = int(random.bounded(64));
      line[x] = qRgb((x * 255 / photo.width() + n) % 256, (y * 255 / photo.height() + n) % 256,
                     (x + y + n) % 256);
    }
  }
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  painter.drawImage(QRectF(0, 0, 595, 842), photo);
  if (!painter.end()) throw std::runtime_error("cannot write " + path.toStdString());
}

// Writes to `path` the classic PDF of pdf_with_objects: objects 1, 2, ..., 1 the catalog.
inline void write_raw(const QString& path, const std::vector<std::string>& objects) {
  const std::string out = velmora_test::pdf_with_objects(objects);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(out.data(), qint64(out.size())) != qint64(out.size()))
    throw std::runtime_error("cannot write " + path.toStdString());
}

// A document whose page tree has no pages at all.
inline void write_no_pages(const QString& path) {
  write_raw(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

// A document whose page tree counts two pages but holds one, an A4 page with the mark of
// page 0: the second page cannot be loaded.
inline void write_missing_second_page(const QString& path) {
  const std::string mark = "0 g 100 702 60 40 re f";  // mark_rect(0), bottom-up
  write_raw(path,
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
             "<< /Length " + std::to_string(mark.size()) + " >>\nstream\n" + mark + "\nendstream"});
}

// An A4 page with two annotations, each drawn by its own black appearance: a square
// annotation over mark_rect(0) and a text form field over mark_rect(2). Page content: none.
inline void write_annotated(const QString& path) {
  const std::string black = "0 g 0 0 60 40 re f";
  const std::string appearance = "<< /Type /XObject /Subtype /Form /BBox [0 0 60 40] /Length " +
                                 std::to_string(black.size()) + " >>\nstream\n" + black +
                                 "\nendstream";
  write_raw(path, {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 5 0 R] >>",
                   "<< /Type /Annot /Subtype /Square /Rect [100 702 160 742] /F 4 /P 3 0 R"
                   " /AP << /N 6 0 R >> >>",
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (polje) /Rect [200 702 260 742]"
                   " /F 4 /P 3 0 R /AP << /N 7 0 R >> >>",
                   appearance, appearance});
}

// A black 60 × 40 appearance stream, and one that draws nothing.
inline std::string black_appearance() {
  const std::string black = "0 g 0 0 60 40 re f";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 60 40] /Length " +
         std::to_string(black.size()) + " >>\nstream\n" + black + "\nendstream";
}
inline std::string empty_appearance() {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 60 40] /Length 0 >>\nstream\n\nendstream";
}

// Two pages that inherit a rotation of 90° and a crop box from their page tree: the first
// draws the mark of page 0 as page content, the second has no content and a text field whose
// black appearance lies on the same spot. Shown alike, they look alike.
inline void write_field_twins(const QString& path) {
  const std::string mark = "0 g 100 702 60 40 re f";  // mark_rect(0), bottom-up
  write_raw(path,
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
             "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90"
             " /MediaBox [0 0 595 842] /CropBox [20 30 575 812] >>",
             "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
             "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>",
             "<< /Length " + std::to_string(mark.size()) + " >>\nstream\n" + mark + "\nendstream",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (polje) /Rect [100 702 160 742] /F 4"
             " /P 4 0 R /AP << /N 7 0 R >> >>",
             black_appearance()});
}

// An A4 page of form fields, each with a black appearance unless said otherwise, at
// mark_rect(0), (2), (4), (6) and (8): hidden; not for viewing; a check box that is off; a
// check box that is on; a field without an appearance. Only mark_rect(6) shows ink.
inline void write_field_states(const QString& path) {
  auto field = [](int mark, const std::string& rest) {
    const int x = 100 + 50 * mark;
    return "<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect [" + std::to_string(x) + " 702 " +
           std::to_string(x + 60) + " 742] " + rest + " >>";
  };
  const std::string states = "/FT /Btn /AP << /N << /Yes 9 0 R /Off 10 0 R >> >>";
  write_raw(path,
            {"<< /Type /Catalog /Pages 2 0 R"
             " /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]"
             " /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
             field(0, "/FT /Tx /T (skriveno) /F 6 /AP << /N 9 0 R >>"),
             field(2, "/FT /Tx /T (bez_prikaza) /F 36 /AP << /N 9 0 R >>"),
             field(4, "/T (iskljuceno) /F 4 /AS /Off " + states),
             field(6, "/T (ukljuceno) /F 4 /AS /Yes " + states),
             field(8, "/FT /Tx /T (bez_izgleda) /F 4"), black_appearance(), empty_appearance()});
}

}  // namespace sample_pdfs
