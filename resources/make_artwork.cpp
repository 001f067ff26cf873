// Draws the program's icon and logo at build time, so the repository holds no binary image:
// a seal with a pen nib over a page, in the program's blue. Writes icon_velmora.ico and
// logo_velmora.png into the folder given as the first argument, and the desktop icon
// velmora.png (256 × 256, for the hicolor theme) into the folder given as the second.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kBlueDark(10, 52, 112);
const QColor kBlue(0, 120, 215);
const QColor kPaper(250, 250, 246);
const QColor kSeal(196, 40, 52);
const QColor kSealDark(140, 20, 32);

// Everything is drawn in a 256 × 256 design space and scaled to the requested size.
void draw_emblem(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient background(0, 0, 0, 256);
  background.setColorAt(0, kBlue);
  background.setColorAt(1, kBlueDark);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

  // The page, with a folded corner.
  QPainterPath page;
  page.moveTo(64, 40);
  page.lineTo(162, 40);
  page.lineTo(196, 74);
  page.lineTo(196, 214);
  page.lineTo(64, 214);
  page.closeSubpath();
  p.setBrush(kPaper);
  p.drawPath(page);
  QPainterPath fold;
  fold.moveTo(162, 40);
  fold.lineTo(162, 74);
  fold.lineTo(196, 74);
  fold.closeSubpath();
  p.setBrush(QColor(200, 210, 225));
  p.drawPath(fold);

  // Text lines on the page.
  p.setBrush(QColor(170, 185, 205));
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRectF(82, 84 + i * 20, i == 3 ? 60 : 96, 8), 4, 4);

  // The signature stroke, a "V" sweeping into a flourish.
  QPainterPath stroke;
  stroke.moveTo(80, 176);
  stroke.cubicTo(92, 170, 98, 196, 106, 198);
  stroke.cubicTo(114, 200, 124, 160, 136, 158);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kBlueDark, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(stroke);

  // The seal, bottom right, with a check mark.
  QRadialGradient seal(QPointF(176, 180), 46, QPointF(166, 168));
  seal.setColorAt(0, kSeal.lighter(130));
  seal.setColorAt(1, kSealDark);
  p.setPen(QPen(QColor(255, 255, 255), 5));
  p.setBrush(seal);
  p.drawEllipse(QPointF(176, 180), 42, 42);
  QPainterPath check;
  check.moveTo(156, 181);
  check.lineTo(171, 196);
  check.lineTo(198, 164);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(check);
}

QImage emblem(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(size / 256.0, size / 256.0);
  draw_emblem(p);
  return image;
}

bool save(const QImage& image, const QString& path, const char* format) {
  QImageWriter writer(path, format);
  if (writer.write(image)) return true;
  std::fprintf(stderr, "make_artwork: %s: %s\n", qPrintable(path),
               qPrintable(writer.errorString()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_artwork OUTPUT_DIR THEME_ICON_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QDir theme(QString::fromLocal8Bit(argv[2]));
  const bool ok = save(emblem(256), out.filePath("icon_velmora.ico"), "ico") &&
                  save(emblem(384), out.filePath("logo_velmora.png"), "png") &&
                  save(emblem(256), theme.filePath("velmora.png"), "png");
  return ok ? 0 : 1;
}
