// Saves what an X display shows as a PNG, cut to the part that is not the bare (black) root
// window: the README's picture of the program is taken with it under Xvfb. Waits until two
// grabs in a row agree, so a window still painting is not caught half-drawn.
//   grab_screen OUT.png  (the display comes from DISPLAY)
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

QRect content_bounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xffffff) != 0) bounds |= QRect(x, y, 1, 1);
  }
  return bounds;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: grab_screen OUT.png\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 1;
  QImage last;
  for (int tries = 0; tries < 100; ++tries) {
    const QImage now = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (!now.isNull() && now == last && !content_bounds(now).isEmpty()) {
      return now.copy(content_bounds(now)).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
    }
    last = now;
    QThread::msleep(300);
  }
  std::fprintf(stderr, "grab_screen: the display did not settle\n");
  return 1;
}
