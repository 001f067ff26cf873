// The viewer's page rendering next to pdftoppm: the median time to show one page at zoom 1.5
// (108 dpi) for a page of running text and a page that is one large image, measured in the
// same run.   bench_render [RUNS [EXTRA.pdf...]]
//
// Extra files get a row each (run_render.sh passes a small PDF and its copy with a visible
// signature, so the cost of drawing the stamp's form field over the page shows).
//
// "viewer render" is what a page change or zoom change costs the window (render_page: render,
// white background, pixmap, page widget). "viewer open+render" adds opening the document, as
// opening a file does. pdftoppm runs as a process per page, so its time includes its own start
// and the parsing of the file; it writes an uncompressed PPM.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/support/fake_dialogs.h"
#include "app/support/isolated_env.h"
#include "app/support/sample_pdfs.h"
#include "base/widgets.h"
#include "window/mendrel.h"

namespace {

double median_ms(int runs, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    step();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The size of a binary PPM, from its header.
QSize ppm_size(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> fields = file.read(64).simplified().split(' ');
  if (fields.size() < 3 || fields[0] != "P6") return {};
  return QSize(fields[1].toInt(), fields[2].toInt());
}

}  // namespace

int main(int argc, char** argv) {
  // Settings and the log file of this window go to a throw-away folder.
  IsolatedEnv env;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;

  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
    std::fprintf(stderr, "pdftoppm is missing (poppler-utils, scripts/install-deps.sh)\n");
    return 1;
  }
  QTemporaryDir work;
  const QString text_pdf = work.filePath(QStringLiteral("text.pdf"));
  const QString image_pdf = work.filePath(QStringLiteral("image.pdf"));
  sample_pdfs::write_text_page(text_pdf);
  sample_pdfs::write_image_page(image_pdf);

  std::vector<std::pair<QString, QString>> pages{{QStringLiteral("text"), text_pdf},
                                                 {QStringLiteral("image"), image_pdf}};
  for (int i = 2; i < argc; ++i)
    pages.emplace_back(QFileInfo(QString::fromLocal8Bit(argv[i])).completeBaseName(),
                       QString::fromLocal8Bit(argv[i]));

  Mendrel window(std::make_unique<FakeDialogs>());
  std::printf("%d runs each, zoom 1.5 = 108 dpi, medians in ms\n", runs);
  std::printf("%-12s %10s %14s %18s %10s %10s\n", "page", "KiB", "viewer render",
              "viewer open+render", "pdftoppm", "pixels");
  for (const auto& [name, pdf] : pages) {
    window._load_pdf(pdf);
    if (!window.doc || window.page_label->pixmap().isNull()) {
      std::fprintf(stderr, "the viewer could not show %s\n", qPrintable(pdf));
      return 1;
    }
    window.set_zoom(1.5);
    const QSize ours = window.page_label->pixmap().size();
    const double render = median_ms(runs, [&] { window.render_page(); });
    const double open_render = median_ms(runs, [&] { window._load_pdf(pdf); });

    const QString out = work.filePath(QStringLiteral("out"));
    bool tool_ok = true;
    const double tool = median_ms(runs, [&] {
      QProcess p;
      p.start(
          QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("108"), QStringLiteral("-f"), QStringLiteral("1"),
           QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, out});
      tool_ok = tool_ok && p.waitForFinished(120000) && p.exitCode() == 0;
    });
    if (!tool_ok) {
      std::fprintf(stderr, "pdftoppm failed on %s\n", qPrintable(pdf));
      return 1;
    }
    const QSize theirs = ppm_size(out + QStringLiteral(".ppm"));
    std::printf("%-12s %10.0f %14.1f %18.1f %10.1f %4dx%d / %dx%d\n", qPrintable(name),
                double(QFileInfo(pdf).size()) / 1024, render, open_render, tool, ours.width(),
                ours.height(), theirs.width(), theirs.height());
  }
  return 0;
}
