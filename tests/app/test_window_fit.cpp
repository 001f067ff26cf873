// The main window on the screens offices have: its smallest size fits 1024 × 700, switching the
// key source never changes its size, and at 1366 × 768 (less the window manager's frame) and at
// the smallest size every control can be reached, the side panel scrolling where it needs to,
// while the main actions stay in sight; the wheel changes only the input that has the focus.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QWheelEvent>
#include <QtTest>
#include <initializer_list>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "base/widgets.h"
#include "window/mendrel.h"

namespace {

// The controls of main.ui that a user works with, and the ones the program adds.
QList<QWidget*> controls(Mendrel& w) {
  QList<QWidget*> out;
  for (QObject* control : std::initializer_list<QObject*>{
           w.btn_open,     w.btn_prev,    w.btn_next,    w.btn_goto,   w.spin_goto, w.btn_zoom_in,
           w.btn_zoom_out, w.rb_p11,      w.rb_p12,      w.cmb_preset, w.ed_lib,    w.btn_lib,
           w.cmb_slot,     w.btn_slots,   w.btn_check,   w.cmb_cert,   w.ed_pin,    w.ed_p12,
           w.btn_p12,      w.ed_p12_pass, w.cmb_level,   w.ed_tsa,     w.ed_reason, w.ed_location,
           w.ed_contact,   w.btn_sign,    w.btn_siginfo, w.btnAbout,   w.log})
    out << qobject_cast<QWidget*>(control);
  for (QAbstractButton* button : w.box_trust->findChildren<QAbstractButton*>()) out << button;
  return out;
}

// Scrolls `area` so that the whole of `control` is in view where it can be (ensureWidgetVisible
// is not enough: for a line edit it shows only the text cursor's rectangle).
void scroll_into_view(QScrollArea* area, QWidget* control) {
  const QRect r(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
  QScrollBar* bar = area->verticalScrollBar();
  if (r.bottom() >= bar->value() + area->viewport()->height())
    bar->setValue(r.bottom() - area->viewport()->height() + 1);
  if (r.top() < bar->value()) bar->setValue(r.top());
}

// Where `control` can be scrolled to, it is; then it must lie inside the window and inside the
// visible part of every scroll area around it, at no less than its smallest width.
QString unreachable(Mendrel& w, QWidget* control) {
  for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up);
        area && area->widget() && area->widget()->isAncestorOf(control))
      scroll_into_view(area, control);
  const QRect in_window(control->mapTo(&w, QPoint(0, 0)), control->size());
  if (!w.rect().contains(in_window)) return control->objectName() + " outside the window";
  for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      const QRect seen(area->viewport()->mapTo(&w, QPoint(0, 0)), area->viewport()->size());
      if (area->widget() && area->widget()->isAncestorOf(control) && !seen.contains(in_window))
        return control->objectName() + " hidden in its scroll area";
    }
  if (control->width() < std::min(control->minimumSizeHint().width(), control->maximumWidth()))
    return control->objectName() + " squeezed below its smallest width";
  return {};
}

// Shows the window at `size` with the token (or file) key source chosen; false when the window
// is not exposed at that size.
bool show_at(Mendrel& w, const QSize& size, bool token) {
  (token ? w.rb_p11 : w.rb_p12)->setChecked(true);
  w.resize(size);
  w.show();
  return QTest::qWaitForWindowExposed(&w) && QTest::qWaitFor([&] { return w.size() == size; });
}

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  void smallest_size_and_key_source_switch() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.resize(1350, 728);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QRadioButton* source : {w.rb_p11, w.rb_p12, w.rb_p11}) {
      source->setChecked(true);
      QVERIFY(source->isChecked());
      QCoreApplication::processEvents();
      const QSize smallest = w.minimumSizeHint();
      QVERIFY2(smallest.width() <= 1024 && smallest.height() <= 700,
               qPrintable(QString("%1 × %2").arg(smallest.width()).arg(smallest.height())));
      QCOMPARE(w.size(), QSize(1350, 728));
    }
  }

  void every_control_reachable_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("token");
    QTest::newRow("1366 × 768, token") << QSize(1350, 728) << true;
    QTest::newRow("1366 × 768, file") << QSize(1350, 728) << false;
    QTest::newRow("1024 × 700, token") << QSize(1024, 700) << true;
    QTest::newRow("1024 × 700, file") << QSize(1024, 700) << false;
  }
  void every_control_reachable() {
    QFETCH(QSize, size);
    QFETCH(bool, token);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QVERIFY(show_at(w, size, token));
    QWidget* hidden_box = token ? w.box_p12 : w.box_p11;
    for (QWidget* control : controls(w)) {
      if (hidden_box->isAncestorOf(control)) {
        QVERIFY(!control->isVisible());
        continue;
      }
      QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
      QCoreApplication::processEvents();
      const QString fault = unreachable(w, control);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // The page keeps a useful share of the width.
    QVERIFY(w.findChild<QWidget*>("scroll_page")->width() >= 300);
  }

  // The main actions stand outside the side panel's scroll area, whole, at every size and in
  // both key-source modes: nothing has to be scrolled to reach them, "Prekini" included.
  void main_actions_in_sight_data() { every_control_reachable_data(); }
  void main_actions_in_sight() {
    QFETCH(QSize, size);
    QFETCH(bool, token);
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    QVERIFY(show_at(w, size, token));
    w.btn_cancel->setVisible(true);  // as while a signing runs
    QCoreApplication::processEvents();
    auto* side = w.findChild<QScrollArea*>("scroll_side");
    QVERIFY(side != nullptr);
    for (QWidget* action :
         {static_cast<QWidget*>(w.btn_sign), static_cast<QWidget*>(w.btn_sign_many),
          static_cast<QWidget*>(w.btn_cancel)}) {
      QVERIFY2(action->isVisible(), qPrintable(action->objectName()));
      QVERIFY2(!side->isAncestorOf(action), qPrintable(action->objectName()));
      const QRect in_window(action->mapTo(&w, QPoint(0, 0)), action->size());
      QVERIFY2(w.centralWidget()->geometry().contains(in_window),
               qPrintable(action->objectName() + " cut by the window's edge"));
      QVERIFY2(action->height() >= action->minimumSizeHint().height(),
               qPrintable(action->objectName() + " squeezed"));
    }
  }

  // A wheel over a drop-down or spin box that has no focus scrolls the panel and leaves its
  // value alone; once it has the focus, the wheel changes it.
  void wheel_changes_only_focused_inputs() {
    TestWindow win = fresh_window();
    Mendrel& w = *win.w;
    w.resize(1024, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* side = w.findChild<QScrollArea*>("scroll_side");
    QVERIFY(side != nullptr);
    side->ensureWidgetVisible(w.cmb_level);
    QCoreApplication::processEvents();
    w.ed_tsa->setFocus();
    QTRY_VERIFY(w.ed_tsa->hasFocus());
    w.cmb_level->setCurrentIndex(1);
    const int scrolled = side->verticalScrollBar()->value();
    QVERIFY(side->verticalScrollBar()->maximum() > 0);
    // A turn downwards: the panel scrolls back up when it can, and the level stays.
    auto turn = [](QWidget* over, int steps) {
      const QPointF at(over->width() / 2.0, over->height() / 2.0);
      QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(over, &wheel);
    };
    turn(w.cmb_level, scrolled > 0 ? 1 : -1);
    QCOMPARE(w.cmb_level->currentIndex(), 1);
    QVERIFY(side->verticalScrollBar()->value() != scrolled);
    w.cmb_level->setFocus();
    QTRY_VERIFY(w.cmb_level->hasFocus());
    turn(w.cmb_level, -1);
    QCOMPARE(w.cmb_level->currentIndex(), 2);
  }
};

VELMORA_QTEST_MAIN(WindowFitTest)
#include "test_window_fit.moc"
