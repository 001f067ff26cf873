#include "window/open_request.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <exception>

#include "base/log.h"
#include "window/mendrel.h"

namespace {

QString local_path(const QString& argument) {
  const QUrl url(argument);
  if (url.isLocalFile()) return url.toLocalFile();
  return QFileInfo(argument).absoluteFilePath();
}

// Watches the window for drags of PDFs. Drops on controls that take text themselves (the line
// edits) stay theirs; everywhere else the drop reaches the window.
class PdfDropFilter : public QObject {
 public:
  explicit PdfDropFilter(Mendrel& w) : QObject(&w), w_(w) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &w_) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!dropped_pdf(drag->mimeData())) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QString> path = dropped_pdf(drop->mimeData());
        if (!path) return false;
        drop->acceptProposedAction();
        // Opened after the drag has ended, so the source application is not kept waiting
        // while the document loads, and an error box does not sit inside the drag.
        open_after_start(w_, *path);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  Mendrel& w_;
};

}  // namespace

std::optional<QString> pdf_from_arguments(const QStringList& arguments) {
  bool options_end = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.isEmpty()) continue;
    if (!options_end && argument == QLatin1String("--")) {
      options_end = true;
      continue;
    }
    if (!options_end && argument.startsWith(QLatin1Char('-'))) continue;
    return local_path(argument);
  }
  return std::nullopt;
}

void open_after_start(Mendrel& w, const QString& path) {
  QTimer::singleShot(0, &w, [&w, path] {
    // No exception may unwind through Qt's event loop.
    try {
      w._load_pdf(path);
    } catch (const std::exception& e) {
      const QString what = QString::fromUtf8(e.what());
      log_to_file(QStringLiteral("Neočekivana greška:\n") + what);
      w.dialogs().message(&w, QMessageBox::Critical, QStringLiteral("Greška"),
                          QStringLiteral("Neočekivana greška:\n") + what);
    }
  });
}

std::optional<QString> dropped_pdf(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return path;
  }
  return std::nullopt;
}

void accept_pdf_drops(Mendrel& w) {
  w.setAcceptDrops(true);
  w.installEventFilter(new PdfDropFilter(w));
}
