// PageLabel: shows the rendered page and lets the user drag the signature rectangle.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QRect>
#include <optional>
#include <vector>

class PageLabel : public QLabel {
  Q_OBJECT

 public:
  explicit PageLabel(QWidget* parent = nullptr);
  // The size of the page shown (the pixmap's), nothing without one, the text's size for the
  // text shown before a document opens: a layout never gives the page widget another size.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Replaces the committed rectangle (absent clears it) and repaints; emits nothing.
  void set_committed_rect(const std::optional<QRect>& rect);
  // While false, the mouse draws no rectangle (a signing runs); the page stays as it is shown.
  void set_drawing_allowed(bool allowed);
  bool drawing_allowed() const { return drawing_allowed_; }

  // A place on the page that a click opens (a signature's widget): over it the cursor is a
  // pointing hand and the tool-tip is `tooltip`.
  struct Hotspot {
    QRect rect;
    QString tooltip;
    int id = 0;
  };
  void set_hotspots(std::vector<Hotspot> hotspots);
  const std::vector<Hotspot>& hotspots() const { return _hotspots; }

 signals:
  void selectionMade(const QRect& rect);
  // A click (not a drag) on a hotspot.
  void hotspotClicked(int id);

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
  const Hotspot* hotspot_at(const QPoint& point) const;
  void point_at(const QPoint& point);

  std::vector<Hotspot> _hotspots;
  bool drawing_allowed_ = true;
};
