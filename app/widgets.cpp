#include "widgets.h"

PageLabel::PageLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setMouseTracking(true);
}

void PageLabel::set_committed_rect(const std::optional<QRect>& rect) {
  _committed = rect;
  update();
}

void PageLabel::mousePressEvent(QMouseEvent*) {}
void PageLabel::mouseMoveEvent(QMouseEvent*) {}
void PageLabel::mouseReleaseEvent(QMouseEvent*) {}
void PageLabel::paintEvent(QPaintEvent* event) { QLabel::paintEvent(event); }
