// PageLabel: the drag that marks the signature rectangle, with Qt mouse events built by hand.
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

#include "base/widgets.h"
#include "support/isolated_env.h"

// Drives a PageLabel through mouse drags with hand-built events and checks the starting point, the
// rubber band and the committed rectangle it keeps. The helpers press(), move(), release() and
// drag() all end in send(), which delivers an event synchronously, so state can be compared right
// after each call. Tests that need a working drag call show_page() first, because the label
// ignores the mouse while it has no pixmap. Finished selections are counted with a QSignalSpy on
// selectionMade, and the painting test reads pixels from a grab of the widget.
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// `button` is the one that caused the event, `held` the buttons down once it has happened. Qt's
// own events follow this: a move carries NoButton as its cause, and a release no longer lists the
// released button as held. sendEvent() skips the queue and hit testing, so positions outside the
// widget are delivered too.
void send(PageLabel& w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
          QPointF pos) {
  QMouseEvent event(type, pos, w.mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &event);
}
void press(PageLabel& w, QPointF pos, Qt::MouseButton b = Qt::LeftButton,
           Qt::MouseButtons held = Qt::LeftButton) {
  send(w, QEvent::MouseButtonPress, b, held, pos);
}
void move(PageLabel& w, QPointF pos, Qt::MouseButtons held = Qt::LeftButton) {
  send(w, QEvent::MouseMove, Qt::NoButton, held, pos);
}
void release(PageLabel& w, QPointF pos, Qt::MouseButton b = Qt::LeftButton,
             Qt::MouseButtons held = Qt::NoButton) {
  send(w, QEvent::MouseButtonRelease, b, held, pos);
}
void drag(PageLabel& w, QPoint from, QPoint to) {
  press(w, from);
  // The midpoint is computed in floating point and may fall between pixels: from (100, 100) to
  // (105, 105) it is (102.5, 102.5).
  move(w, (QPointF(from) + QPointF(to)) / 2);
  move(w, to);
  release(w, to);
}

// A label with a white page image, as the viewer leaves it after a render.
void show_page(PageLabel& w) {
  QPixmap page(300, 400);
  page.fill(Qt::white);
  w.setPixmap(page);
  w.resize(300, 400);
}

// Compares channel by channel and ignores alpha; the tolerance absorbs rounding in the blending of
// translucent colours.
bool near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class TestPageLabel : public QObject {
  Q_OBJECT

 private slots:
  void construction_settings() {
    PageLabel w;
    QCOMPARE(w.alignment(), Qt::AlignTop | Qt::AlignLeft);
    // With tracking on, moves arrive while no button is down, so the label itself has to tell
    // hovering from dragging.
    QVERIFY(w.hasMouseTracking());
    QVERIFY(!w._origin && !w._rubber && !w._committed);
  }

  void without_page_image_nothing_happens() {
    PageLabel w;
    w.resize(300, 300);
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    drag(w, {10, 10}, {200, 200});
    // A press with no release after it: a complete drag clears the starting point at its end, so
    // only this shows that the press itself was ignored.
    press(w, {20, 20});
    QVERIFY(!w._origin && !w._rubber && !w._committed);
    QCOMPARE(spy.count(), 0);
  }

  // QRect includes both corner pixels, so a side measures the difference plus one: 100 to 105 is 6
  // wide and accepted, 100 to 104 is 5 and refused. Both sides have to reach 6.
  void threshold_and_normalisation_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("6x6 is the smallest accepted")
        << QPoint(100, 100) << QPoint(105, 105) << true << QRect(100, 100, 6, 6);
    QTest::newRow("width 5 refused") << QPoint(100, 100) << QPoint(104, 140) << false << QRect();
    QTest::newRow("wide but 5 tall refused")
        << QPoint(100, 100) << QPoint(250, 104) << false << QRect();
    QTest::newRow("click gives 1x1, refused")
        << QPoint(50, 50) << QPoint(50, 50) << false << QRect();
    // A backwards drag must still cover both end pixels, giving the same 6x6 rectangle as the
    // first row.
    QTest::newRow("towards top-left, same as towards bottom-right")
        << QPoint(105, 105) << QPoint(100, 100) << true << QRect(100, 100, 6, 6);
    QTest::newRow("towards top-left, width 5 refused")
        << QPoint(104, 140) << QPoint(100, 100) << false << QRect();
    // The corners mix: left comes from the end and top from the start, so the width is 140 - 40 +
    // 1 = 101 and the height 90 - 20 + 1 = 71.
    QTest::newRow("towards bottom-left")
        << QPoint(140, 20) << QPoint(40, 90) << true << QRect(40, 20, 101, 71);
    QTest::newRow("beyond the widget, not clipped")
        << QPoint(10, 10) << QPoint(-20, 500) << true << QRect(QPoint(-20, 10), QPoint(10, 500));
  }
  void threshold_and_normalisation() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, emitted);
    QFETCH(QRect, rect);
    PageLabel w;
    show_page(w);
    // Differs from the rectangle of every row, so the checks below can tell a replaced selection
    // from one that was kept.
    const QRect earlier(1, 1, 40, 40);
    w.set_committed_rect(earlier);
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    drag(w, from, to);
    // The release ends the drag whether or not the rectangle was large enough.
    QVERIFY(!w._origin && !w._rubber);
    if (emitted) {
      QCOMPARE(spy.count(), 1);
      QCOMPARE(spy.at(0).at(0).toRect(), rect);
      QVERIFY(rect.width() >= 0 && rect.height() >= 0);
      // What was emitted is what stays on the page.
      QCOMPARE(w._committed, std::optional<QRect>(rect));
    } else {
      QCOMPARE(spy.count(), 0);
      QCOMPARE(w._committed, std::optional<QRect>(earlier));
    }
  }

  void rubber_band_follows_the_drag() {
    PageLabel w;
    show_page(w);
    w.set_committed_rect(QRect(5, 5, 20, 20));
    press(w, {100, 100});
    QCOMPARE(w._origin, std::optional<QPoint>(QPoint(100, 100)));
    QCOMPARE(w._rubber, std::optional<QRect>(QRect(100, 100, 1, 1)));
    move(w, {60, 80});
    QCOMPARE(w._rubber, std::optional<QRect>(QRect(QPoint(60, 80), QPoint(100, 100))));
    // The previous selection stays until the release commits a new one.
    QCOMPARE(w._committed, std::optional<QRect>(QRect(5, 5, 20, 20)));
    release(w, {60, 80});
    QCOMPARE(w._committed, std::optional<QRect>(QRect(QPoint(60, 80), QPoint(100, 100))));
  }

  void positions_round_to_the_nearest_pixel() {
    PageLabel w;
    show_page(w);
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    press(w, {10.6, 10.4});
    QCOMPARE(w._origin, std::optional<QPoint>(QPoint(11, 10)));
    // No move comes before this release, so the end corner has to be taken from the release
    // position itself. The coordinates 40.4 and 30.5 round to 40 and 31; a half goes up.
    release(w, {40.4, 30.5});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toRect(), QRect(QPoint(11, 10), QPoint(40, 31)));
  }

  void right_button_neither_starts_nor_ends_a_drag() {
    PageLabel w;
    show_page(w);
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    press(w, {10, 10}, Qt::RightButton, Qt::RightButton);
    move(w, {100, 100}, Qt::RightButton);
    QVERIFY(!w._origin && !w._rubber);
    release(w, {100, 100}, Qt::RightButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!w._committed);

    press(w, {10, 10});
    move(w, {50, 50});
    // A right click in the middle of a left drag must neither move the starting point nor finish
    // the drag, which goes on from (10, 10) until the left release.
    press(w, {60, 60}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    release(w, {60, 60}, Qt::RightButton, Qt::LeftButton);
    QCOMPARE(w._origin, std::optional<QPoint>(QPoint(10, 10)));
    QVERIFY(w._rubber.has_value());
    QCOMPARE(spy.count(), 0);
    release(w, {70, 70});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toRect(), QRect(QPoint(10, 10), QPoint(70, 70)));
  }

  void hovering_and_stray_releases_change_nothing() {
    PageLabel w;
    show_page(w);
    w.set_committed_rect(QRect(5, 5, 20, 20));
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    move(w, {30, 30}, Qt::NoButton);
    move(w, {80, 90}, Qt::NoButton);
    // A button held from a press elsewhere is not looked at.
    move(w, {120, 140}, Qt::LeftButton);
    // Without a starting point from an earlier press, a left release has nothing to commit.
    release(w, {150, 150});
    QVERIFY(!w._origin && !w._rubber);
    QCOMPARE(w._committed, std::optional<QRect>(QRect(5, 5, 20, 20)));
    QCOMPARE(spy.count(), 0);
  }

  void set_committed_rect_emits_nothing() {
    PageLabel w;
    show_page(w);
    QSignalSpy spy(&w, &PageLabel::selectionMade);
    w.set_committed_rect(QRect(3, 4, 50, 60));
    QCOMPARE(w._committed, std::optional<QRect>(QRect(3, 4, 50, 60)));
    w.set_committed_rect(std::nullopt);
    QVERIFY(!w._committed);
    QCOMPARE(spy.count(), 0);
  }

  void paints_selection_and_rubber_band() {
    PageLabel w;
    show_page(w);
    // Covers x 20 to 119 and y 20 to 79, so of the pixels read below (70, 50) is inside, (20, 50)
    // is on the left border and (200, 300) is outside.
    w.set_committed_rect(QRect(20, 20, 100, 60));
    QImage image = w.grab().toImage();
    // Inside: white under RGB (0, 120, 215) at alpha 40.
    QVERIFY2(near(image.pixelColor(70, 50), QColor(215, 234, 249)),
             qPrintable(image.pixelColor(70, 50).name()));
    // The border is opaque and shows the full colour, unlike the blended inside.
    QVERIFY(near(image.pixelColor(20, 50), QColor(0, 120, 215)));
    QVERIFY(near(image.pixelColor(200, 300), Qt::white));

    w.set_committed_rect(std::nullopt);
    press(w, {150, 150});
    // The drag is left unfinished on purpose, because a release would clear the rubber band before
    // the grab.
    move(w, {250, 250});
    image = w.grab().toImage();
    int red = 0;
    // Walks the 101 pixels of the band's top edge, each match adding 1. A solid line would give
    // about 101 and a missing one 0, and both fall outside the accepted 11 to 94.
    for (int x = 150; x <= 250; ++x) red += near(image.pixelColor(x, 150), QColor(220, 60, 60));
    // Dashed: partly red, partly gaps.
    QVERIFY2(red > 10 && red < 95, qPrintable(QString::number(red)));
    QVERIFY(near(image.pixelColor(200, 200), Qt::white));  // no fill
  }
};

VELMORA_QTEST_MAIN(TestPageLabel)
#include "test_page_label.moc"
