/*
 * Puts an event filter on drop-downs and spin boxes that takes wheel events away from those
 * without focus and sends a copy to the nearest enclosing scroll area. One filter object, owned by
 * the root, serves all its boxes, and repeated calls reuse it.
 */
#include "base/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QWheelEvent>

namespace {

class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A box with the focus gets the event untouched and changes its value as usual.
    if (widget == nullptr || widget->hasFocus()) return false;
    // Handed to the scroll area's viewport, which scrolls; with none around, it is dropped.
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The event's local position is relative to the box, so the viewport's is worked out from
        // the global one.
        const QPointF at = area->viewport()->mapFromGlobal(wheel->globalPosition());
        QWheelEvent moved(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source());
        QCoreApplication::sendEvent(area->viewport(), &moved);
        break;
      }
    // Returning true keeps the event from the box.
    return true;
  }
};

void guard(QWidget* widget, WheelGuard* filter) {
  if (qobject_cast<QComboBox*>(widget) == nullptr &&
      qobject_cast<QAbstractSpinBox*>(widget) == nullptr)
    return;
  // WheelFocus would let the wheel itself give the focus and so defeat the filter; other policies
  // are left alone.
  if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
  widget->removeEventFilter(filter);  // a second call guards once
  widget->installEventFilter(filter);
}

}  // namespace

void guard_wheel(QWidget& root) {
  // One filter per root, found again by its name on later calls.
  const QString name = QStringLiteral("wheel_guard");
  // The cast relies on this name being used for nothing else. Searching direct children only
  // avoids picking up the filter of a nested root.
  auto* filter =
      static_cast<WheelGuard*>(root.findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
  if (filter == nullptr) {
    filter = new WheelGuard(&root);
    filter->setObjectName(name);
  }
  // findChildren covers descendants at every depth but not the root itself.
  guard(&root, filter);
  for (QWidget* child : root.findChildren<QWidget*>()) guard(child, filter);
}
