#include "base/widgets.h"

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace {
// A rectangle counts as a selection only when it is wider and taller than this many pixels,
// so a click or a twitch of the hand never replaces the selection.
constexpr int kMinSide = 5;
const QColor kCommittedColour(0, 120, 215);
const QColor kRubberColour(220, 60, 60);

// The rectangle with both points as corners, whichever way the drag went. QRect::normalized
// would shift an upward or leftward drag by one pixel at each end (it keeps the inverted
// rectangle's exclusive edges), so the same gesture would give a smaller rectangle.
QRect spanned(const QPoint& a, const QPoint& b) {
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
}  // namespace

PageLabel::PageLabel(QWidget* parent) : QLabel(parent) {
  // The page image's top-left pixel sits at the widget's (0, 0), so widget coordinates are
  // image coordinates; the page mapping relies on it.
  setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setMouseTracking(true);
}

QSize PageLabel::sizeHint() const {
  if (!pixmap().isNull()) return pixmap().deviceIndependentSize().toSize();
  return text().isEmpty() ? QSize(0, 0) : QLabel::sizeHint();
}

QSize PageLabel::minimumSizeHint() const { return sizeHint(); }

void PageLabel::set_committed_rect(const std::optional<QRect>& rect) {
  _committed = rect;
  update();
}

void PageLabel::set_drawing_allowed(bool allowed) {
  drawing_allowed_ = allowed;
  if (allowed) return;
  _origin.reset();
  _rubber.reset();
  update();
}

void PageLabel::mousePressEvent(QMouseEvent* event) {
  if (pixmap().isNull() || !drawing_allowed_) return;
  if (event->button() != Qt::LeftButton) return;
  _origin = event->position().toPoint();
  _rubber = QRect(*_origin, *_origin);
  update();
}

void PageLabel::set_hotspots(std::vector<Hotspot> hotspots) {
  _hotspots = std::move(hotspots);
  point_at(mapFromGlobal(QCursor::pos()));
}

const PageLabel::Hotspot* PageLabel::hotspot_at(const QPoint& point) const {
  for (const Hotspot& spot : _hotspots)
    if (spot.rect.contains(point)) return &spot;
  return nullptr;
}

void PageLabel::point_at(const QPoint& point) {
  if (const Hotspot* spot = hotspot_at(point)) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(spot->tooltip);
  } else {
    unsetCursor();
    setToolTip(QString());
  }
}

void PageLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!_origin) {
    point_at(event->position().toPoint());
    return;
  }
  _rubber = spanned(*_origin, event->position().toPoint());
  update();
}

void PageLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_origin) return;
  const QRect rect = spanned(*_origin, event->position().toPoint());
  _origin.reset();
  _rubber.reset();
  if (rect.width() > kMinSide && rect.height() > kMinSide) {
    _committed = rect;
    emit selectionMade(rect);
  } else if (const Hotspot* spot = hotspot_at(event->position().toPoint())) {
    const int id = spot->id;
    update();
    emit hotspotClicked(id);
    return;
  }
  update();
}

void PageLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!_committed && !_rubber) return;
  QPainter painter(this);
  if (_committed) {
    QColor fill = kCommittedColour;
    fill.setAlpha(40);
    painter.fillRect(*_committed, fill);
    painter.setPen(QPen(kCommittedColour, 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*_committed);
  }
  if (_rubber) {
    painter.setPen(QPen(kRubberColour, 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*_rubber);
  }
}
