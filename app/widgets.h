// PageLabel: shows the rendered page and lets the user drag the signature rectangle.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <optional>

class PageLabel : public QLabel {
  Q_OBJECT

 public:
  explicit PageLabel(QWidget* parent = nullptr);
  // Replaces the committed rectangle (absent clears it) and repaints; emits nothing.
  void set_committed_rect(const std::optional<QRect>& rect);
  // While false, the mouse draws no rectangle (a signing runs); the page stays as it is shown.
  void set_drawing_allowed(bool allowed);
  bool drawing_allowed() const { return drawing_allowed_; }

 signals:
  void selectionMade(const QRect& rect);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:
  std::optional<QPoint> _origin;
  std::optional<QRect> _rubber;
  std::optional<QRect> _committed;

 private:
  bool drawing_allowed_ = true;
};
