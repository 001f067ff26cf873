#include "window/mendrel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "base/widgets.h"
#include "signing/document_password.h"

namespace {

constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 4.0;
// Window systems cannot show a widget larger than this on either side, and an image past it
// would take gigabytes; such a page counts as one that cannot be rendered.
constexpr int kMaxImageSide = 32767;
constexpr qint64 kMaxImagePixels = qint64(1) << 28;

QString load_error_text(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::FileNotFound:
      return QStringLiteral("fajl ne postoji ili se ne može pročitati");
    case QPdfDocument::Error::InvalidFileFormat:
      return QStringLiteral("fajl nije ispravan PDF ili je oštećen");
    case QPdfDocument::Error::IncorrectPassword:
      return QStringLiteral("PDF je zaštićen lozinkom");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      return QStringLiteral("PDF koristi nepodržanu zaštitu");
    case QPdfDocument::Error::DataNotYetAvailable:
      return QStringLiteral("PDF nije moguće pročitati do kraja");
    default:
      return QStringLiteral("nepoznata greška pri čitanju PDF-a");
  }
}

// The renderer leaves the page background transparent; blend it onto white in place, so the
// image needs no second buffer and the pixmap can adopt it as it is.
void onto_white(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      if (a == 255) continue;
      if (a == 0) {
        line[x] = 0xffffffff;
        continue;
      }
      const int white = 255 * (255 - a);
      line[x] = qRgb((qRed(p) * a + white + 127) / 255, (qGreen(p) * a + white + 127) / 255,
                     (qBlue(p) * a + white + 127) / 255);
    }
  }
  image.reinterpretAsFormat(QImage::Format_RGB32);
}

// Draws the page's form fields (signature stamps among them) over `image`, the page rendered
// at its size: Qt PDF draws no form field by itself, so the fields' appearances come as a
// one-page PDF of their own, rendered at the same size with a transparent background. Fields
// that cannot be read are left out and the page shows without them.
void draw_form_fields(pades_core::FormFieldLayers* fields, int index, QImage& image) {
  if (!fields) return;
  std::optional<std::string> layer_pdf;
  try {
    layer_pdf = fields->page_layer(index);
  } catch (const std::exception&) {
    return;
  }
  if (!layer_pdf) return;
  QBuffer bytes;
  bytes.setData(layer_pdf->data(), qsizetype(layer_pdf->size()));
  if (!bytes.open(QIODevice::ReadOnly)) return;
  QPdfDocument layer;
  layer.load(&bytes);
  if (layer.status() != QPdfDocument::Status::Ready || layer.pageCount() != 1) return;
  const QImage fields_image = layer.render(0, image.size());
  if (fields_image.size() != image.size()) return;
  QPainter painter(&image);
  painter.drawImage(0, 0, fields_image);
}

// Page `index` at `zoom` pixels per point, with annotations and form fields; a null image
// when the page cannot be rendered or its size cannot be read.
QImage render_image(QPdfDocument& doc, pades_core::FormFieldLayers* fields, int index,
                    double zoom) {
  const QSizeF points = doc.pagePointSize(index);
  if (!(points.width() > 0 && points.height() > 0)) return {};
  const double width = std::round(points.width() * zoom);
  const double height = std::round(points.height() * zoom);
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > double(kMaxImagePixels))
    return {};
  QPdfDocumentRenderOptions options;
  options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
  QImage image = doc.render(index, QSize(int(width), int(height)), options);
  if (image.isNull() || image.format() != QImage::Format_ARGB32) return {};
  draw_form_fields(fields, index, image);
  onto_white(image);
  return image;
}

// A box edge in whole points for the log: ties go to the even neighbour, and a negative
// value that rounds to zero keeps its sign ("-0").
QString whole_points(double v) {
  const double r = std::nearbyint(v);
  if (r == 0) return std::signbit(r) ? QStringLiteral("-0") : QStringLiteral("0");
  return QString::number(static_cast<qlonglong>(r));
}

void clear_page_area(Mendrel& w) {
  w.page_label->clear();
  w.page_label->resize(0, 0);
}

// The scroll area that shows the page widget; none when main.ui puts the page elsewhere.
QScrollArea* page_view(const Mendrel& w) {
  for (QWidget* up = w.page_label->parentWidget(); up != nullptr; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
  return nullptr;
}

// Lets the page view take the size of the page just rendered, so that its scroll ranges are
// those of the new page before it is scrolled.
void settle_page_view(QScrollArea& area) {
  if (QWidget* contents = area.widget(); contents && contents->layout())
    contents->layout()->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The page indicator, the page box and the signature rectangle, for the page shown now.
void show_page_state(Mendrel& w) {
  const int count = w.page_count();
  w.lbl_page->setText(QStringLiteral("%1 / %2").arg(count > 0 ? w.page_index + 1 : 0).arg(count));
  {
    const QSignalBlocker quiet(w.spin_goto);
    w.spin_goto->setValue(w.page_index + 1);
  }
  if (w.sig_page == w.page_index && w.sig_pdf_box && !w.page_label->pixmap().isNull())
    w.page_label->set_committed_rect(w._pdf_box_to_image_rect());
  else
    w.page_label->set_committed_rect(std::nullopt);
  w._update_signature_hotspots();
}

// Shows the current page of `w`; false, with the display left as it was, when the page cannot
// be rendered. A document without pages shows an empty page area.
bool show_current_page(Mendrel& w) {
  if (!w.doc) return false;
  if (w.page_count() == 0) {
    clear_page_area(w);
  } else {
    QImage image = render_image(*w.doc, w.doc_fields.get(), w.page_index, w.zoom);
    if (image.isNull()) return false;
    const QSize size = image.size();
    w.page_label->setPixmap(QPixmap::fromImage(std::move(image)));
    w.page_label->resize(size);
  }
  show_page_state(w);
  return true;
}

}  // namespace

void Mendrel::open_pdf() {
  const QString path = dialogs().open_file(this, QStringLiteral("Otvori PDF"), QString(),
                                           QStringLiteral("PDF (*.pdf)"));
  if (path.isEmpty()) return;
  _load_pdf(path);
}

void Mendrel::_load_pdf(const QString& path) {
  if (signing_runs()) {
    // The document being signed stays on screen until its signing has ended.
    _log(QStringLiteral("Dokument se ne može zamijeniti dok traje potpisivanje: ") +
         QFileInfo(path).fileName());
    return;
  }
  // The new document is opened beside the old one, which stays open (and its file locked)
  // until the new one has opened; a failure destroys only the new one.
  auto fresh = std::make_unique<QPdfDocument>();
  QString password;
  const QPdfDocument::Error error = load_asking_password(*fresh, path, dialogs(), this, password);
  if (error != QPdfDocument::Error::None) {
    fresh.reset();
    dialogs().message(this, QMessageBox::Critical, QStringLiteral("Greška"),
                      QStringLiteral("Ne mogu otvoriti PDF:\n") + load_error_text(error));
    return;
  }
  // Qt PDF draws no form fields; their layers are read here, and a failure only means the
  // pages show without them.
  std::unique_ptr<pades_core::FormFieldLayers> fresh_fields;
  bool xref_rebuilt = false;
  try {
    fresh_fields =
        std::make_unique<pades_core::FormFieldLayers>(path.toStdString(), password.toStdString());
    xref_rebuilt = fresh_fields->xref_rebuilt();
    // A page tree that the two readers count differently could put fields on the wrong page.
    if (fresh_fields->page_count() != fresh->pageCount()) fresh_fields.reset();
  } catch (const std::exception&) {
    fresh_fields.reset();
  }
  _close_doc();
  doc = std::move(fresh);
  doc_fields = std::move(fresh_fields);
  pdf_password = password;
  wipe_password(password);
  pdf_path = path;
  page_index = 0;
  sig_page.reset();
  sig_pdf_box.reset();
  const int count = page_count();
  spin_goto->setMaximum(std::max(1, count));
  spin_goto->setValue(1);
  _log(QStringLiteral("Otvoren: %1 (%2 str.)").arg(QFileInfo(path).fileName()).arg(count));
  // The title names the open document first, as a taskbar shows it.
  setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" — Velmora"));
  if (xref_rebuilt) _log(QString::fromUtf8(pades_core::kXrefRebuiltNotice));
  _offer_existing_fields();
  // A new document opens fitted to the view's width, at its first page's top; the zoom the
  // user picks afterwards stays until the next document.
  if (const std::optional<double> fitting = _width_fitting_zoom()) zoom = *fitting;
  if (!show_current_page(*this)) {
    // The old document's page must not stay on screen as if it belonged to the new one.
    clear_page_area(*this);
    show_page_state(*this);
  }
  _verify_for_banner();
  if (QScrollArea* view = page_view(*this)) {
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
  }
}

std::optional<double> Mendrel::_width_fitting_zoom() const {
  const QScrollArea* view = page_view(*this);
  if (view == nullptr || !view->isVisible() || !doc || page_count() == 0) return std::nullopt;
  const double points = doc->pagePointSize(0).width();
  if (!(points > 0)) return std::nullopt;
  // Room for a vertical scroll bar, which a page taller than the view brings.
  const int width =
      view->width() - 2 * view->frameWidth() - view->verticalScrollBar()->sizeHint().width() - 2;
  if (width <= 0) return std::nullopt;
  return std::clamp(std::floor(width / points * 100.0) / 100.0, kMinZoom, kMaxZoom);
}

void Mendrel::_scroll_to_rect(const QRect& rect) {
  QScrollArea* view = page_view(*this);
  if (view == nullptr || rect.isEmpty()) return;
  settle_page_view(*view);
  const QPoint at = page_label->mapTo(view->widget(), rect.topLeft());
  const QSize room = view->viewport()->size();
  // Centred when it fits the view; from its top-left corner when it does not.
  const int x_margin = std::max(0, (room.width() - rect.width()) / 2);
  const int y_margin = std::max(0, (room.height() - rect.height()) / 2);
  auto* h = view->horizontalScrollBar();
  auto* v = view->verticalScrollBar();
  h->setValue(std::clamp(at.x() - x_margin, h->minimum(), h->maximum()));
  v->setValue(std::clamp(at.y() - y_margin, v->minimum(), v->maximum()));
}

void Mendrel::_close_doc() {
  wipe_password(pdf_password);
  doc_fields.reset();
  if (!doc) return;
  // close() alone keeps the file open; only destroying the document releases it.
  doc->close();
  doc.reset();
}

void Mendrel::render_page() { show_current_page(*this); }

int Mendrel::page_count() const { return doc ? doc->pageCount() : 0; }

double Mendrel::_page_height() const { return doc->pagePointSize(page_index).height(); }

void Mendrel::go_page(int delta) {
  if (!doc) return;
  const int target = page_index + delta;
  if (target < 0 || target >= page_count()) return;
  const int shown = page_index;
  page_index = target;
  if (!show_current_page(*this)) page_index = shown;
}

void Mendrel::goto_page() {
  if (!doc) return;
  const int target = spin_goto->value() - 1;
  if (target < 0 || target >= page_count() || target == page_index) return;
  const int shown = page_index;
  page_index = target;
  if (!show_current_page(*this)) page_index = shown;
}

void Mendrel::set_zoom(double z) {
  if (!std::isfinite(z)) return;
  const double shown = zoom;
  zoom = std::clamp(std::round(z * 100.0) / 100.0, kMinZoom, kMaxZoom);
  // Without a document the zoom is only remembered for the next one.
  if (doc && !show_current_page(*this)) zoom = shown;
}

void Mendrel::on_selection(const QRect& rect) {
  if (!doc || page_count() == 0 || signing_runs()) return;
  const pades_core::PdfBox box = pades_core::image_box_to_pdf_box(
      rect.left(), rect.top(), rect.right(), rect.bottom(), zoom, _page_height());
  sig_page = page_index;
  sig_pdf_box = box;
  _log(QStringLiteral("Mjesto potpisa: str. %1, PDF box=(%2,%3,%4,%5)")
           .arg(page_index + 1)
           .arg(whole_points(box.x0), whole_points(box.y0), whole_points(box.x1),
                whole_points(box.y1)));
}

QRect Mendrel::_pdf_box_to_image_rect() const {
  if (!sig_pdf_box) return {};
  const pades_core::PdfBox& b = *sig_pdf_box;
  const double h = _page_height();
  const double ix0 = b.x0 * zoom;
  const double ix1 = b.x1 * zoom;
  const double iy_top = (h - b.y1) * zoom;
  const double iy_bot = (h - b.y0) * zoom;
  // Width and height are cut from the real differences, not from the cut corners.
  return QRect(static_cast<int>(std::trunc(ix0)), static_cast<int>(std::trunc(iy_top)),
               static_cast<int>(std::trunc(ix1 - ix0)),
               static_cast<int>(std::trunc(iy_bot - iy_top)));
}
