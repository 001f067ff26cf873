// The document viewer of the main window, offscreen, with real PDFs: opening, paging, go-to,
// zoom, the signature rectangle and its PDF box, failed opens and the file handles.
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <cctype>
#include <cmath>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "app/support/sample_pdfs.h"
#include "base/widgets.h"
#include "window/mendrel.h"

namespace {

// The viewer's document and the reader of its form fields each hold the file they show.
constexpr int kHandlesOfOpenDocument = 2;

// How many of this process's file descriptors point at `path`.
int open_handles(const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  int count = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
    if (QFile::symLinkTarget(fds.filePath(fd)) == target) ++count;
  return count;
}

QString last_log_line(const Mendrel& w) {
  return w.log->toPlainText().split(QLatin1Char('\n')).last();
}

int log_line_count(const Mendrel& w) { return w.log->document()->blockCount(); }

bool is_dark(const QImage& image, QPointF at) {
  return qGray(image.pixel(int(at.x()), int(at.y()))) < 60;
}

// The smallest rectangle around the dark pixels of `image` (null when there are none).
QRect dark_bounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (is_dark(image, QPointF(x, y))) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The page image shows page `index` of a sample document at `zoom`: its own mark is black at
// the scaled place, the marks of the other pages are not there.
bool shows_page(const Mendrel& w, int index, double zoom, int pages = 3) {
  const QImage image = w.page_label->pixmap().toImage();
  if (image.isNull()) return false;
  for (int i = 0; i < pages; ++i) {
    const QPointF centre = sample_pdfs::mark_rect(i).center() * zoom;
    if (is_dark(image, centre) != (i == index)) return false;
  }
  return true;
}

QSize page_pixels(QSizeF points, double zoom) {
  return QSize(int(std::round(points.width() * zoom)), int(std::round(points.height() * zoom)));
}

// A drag with the left button on the page widget, as the user makes it.
void drag(PageLabel* label, QPoint from, QPoint to) {
  QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(label, to);
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, to);
}

const QSizeF kA4(595, 842);
const QSizeF kLetter(612, 792);
const QSizeF kSmall(300, 400);

// A first-start window with test dialogs, shown offscreen.
struct Window {
  FakeDialogs* dialogs = nullptr;
  std::unique_ptr<Mendrel> w;

  // Not on screen, so that a document opens at the zoom the test set (a shown window fits
  // the page to its view: opens_fitted_to_the_view_at_its_top).
  Window() {
    TestWindow fresh = fresh_window();
    dialogs = fresh.dialogs;
    w = std::move(fresh.w);
  }
  Mendrel* operator->() { return w.get(); }
  // Opens `path` and waits until the signature bar has read it too (its verification runs
  // on a thread of its own and holds the file while it reads).
  void open(const QString& path) {
    dialogs->file_answers.push_back(path);
    w->btn_open->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->_banner_threads.empty(), 120000);
  }
  qint64 pixmap_key() const { return w->page_label->pixmap().cacheKey(); }
};

}  // namespace

class TestViewer : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString three_;   // A4, Letter, 300 x 400
  QString one_;     // one A4 page
  QString five_;    // five A4 pages
  QString empty_;   // no pages
  QString broken_;  // two pages counted, the second missing
  QString wide_;    // one page 14000 x 20 points
  QString not_pdf_;
  QString locked_;  // needs a password to open

  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    three_ = path("three.pdf");
    sample_pdfs::write_pages(three_, {kA4, kLetter, kSmall});
    one_ = path("one.pdf");
    sample_pdfs::write_pages(one_, {kA4});
    five_ = path("five.pdf");
    sample_pdfs::write_pages(five_, {kA4, kA4, kA4, kA4, kA4});
    empty_ = path("empty.pdf");
    sample_pdfs::write_no_pages(empty_);
    broken_ = path("broken.pdf");
    sample_pdfs::write_missing_second_page(broken_);
    wide_ = path("wide.pdf");
    sample_pdfs::write_pages(wide_, {QSizeF(14000, 20)});
    not_pdf_ = path("notes.pdf");
    QFile notes(not_pdf_);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("Ovo nije PDF, samo tekst.\n");
    notes.close();

    locked_ = path("locked.pdf");
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"),
               {QStringLiteral("--encrypt"), QStringLiteral("korisnik"), QStringLiteral("vlasnik"),
                QStringLiteral("256"), QStringLiteral("--"), one_, locked_});
    QVERIFY2(qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit &&
                 qpdf.exitCode() == 0,
             "qpdf is needed to make the password-protected PDF (scripts/install-deps.sh)");
  }

  // A signed file whose last trailer carries /Prev 0: opening it and its signature details read
  // it from a rebuilt cross-reference, which the log says each time; a sound file says nothing.
  void broken_xref_chain_is_logged_on_open_and_in_details() {
    const QString data = qEnvironmentVariable("VELMORA_TEST_DATA");
    QFile in(QDir(data).filePath(QStringLiteral("signed.pdf")));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray sound_bytes = in.readAll();
    QByteArray bytes = sound_bytes;
    const qsizetype digits = bytes.lastIndexOf("/Prev ") + 6;
    QVERIFY(digits > 6);
    qsizetype end = digits;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
    QVERIFY(end > digits);
    bytes.replace(digits, end - digits, QByteArray("0").leftJustified(end - digits, ' '));
    QCOMPARE(bytes.size(), sound_bytes.size());
    const QString notice =
        QStringLiteral("Dokument ima oštećenu tabelu objekata; pročitan rekonstrukcijom");
    for (const bool broken : {false, true}) {
      const QString file = path(broken ? "prev0.pdf" : "sound.pdf");
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(broken ? bytes : sound_bytes);
      out.close();
      Window w;
      w.open(file);
      QVERIFY(w->doc);
      QCOMPARE(w->log->toPlainText().split('\n').contains(notice), broken);
      QString shown;
      w.dialogs->on_dialog = [&](QDialog* d) {
        if (auto* browser = d->findChild<QTextBrowser*>(QStringLiteral("details_browser")))
          shown = browser->toPlainText();
        return int(QDialog::Rejected);
      };
      const int lines = log_line_count(*w.w);
      w->show_signature_info();
      QVERIFY2(shown.contains(QStringLiteral("Sadrži: 1 potpis")), qPrintable(shown));
      QCOMPARE(log_line_count(*w.w), lines + (broken ? 1 : 0));
      if (broken) QCOMPARE(last_log_line(*w.w), notice);
    }
  }

  void open_shows_first_page_and_keeps_file_open() {
    Window w;
    w.open(three_);
    const auto boxes = w.dialogs->of_kind(QStringLiteral("open_file"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Otvori PDF"));
    QCOMPARE(boxes[0].text, QString());  // no start directory
    QCOMPARE(boxes[0].informative, QStringLiteral("PDF (*.pdf)"));

    QVERIFY(w->doc);
    QCOMPARE(w->pdf_path, std::optional<QString>(three_));
    QCOMPARE(w->page_count(), 3);
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w->_page_height(), 842.0);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("1 / 3"));
    QCOMPARE(w->spin_goto->maximum(), 3);
    QCOMPARE(w->spin_goto->value(), 1);
    QCOMPARE(w->page_label->pixmap().size(), page_pixels(kA4, 1.5));
    QCOMPARE(w->page_label->size(), page_pixels(kA4, 1.5));
    QVERIFY(shows_page(*w.w, 0, 1.5));
    // The page background is white, not the window's colour or black.
    QCOMPARE(w->page_label->pixmap().toImage().pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(last_log_line(*w.w), QStringLiteral("Otvoren: three.pdf (3 str.)"));
    QVERIFY(w.dialogs->of_kind(QStringLiteral("critical")).isEmpty());
    // The open document holds its file for as long as it is shown.
    QCOMPARE(open_handles(three_), kHandlesOfOpenDocument);
  }

  void cancelled_open_changes_nothing() {
    Window w;
    w->btn_open->click();  // no answer queued: the dialog is cancelled
    QVERIFY(!w->doc);
    QVERIFY(!w->pdf_path);

    w.open(three_);
    w->btn_next->click();
    QPdfDocument* shown = w->doc.get();
    const qint64 key = w.pixmap_key();
    const int lines = log_line_count(*w.w);
    w->btn_open->click();
    QCOMPARE(w.dialogs->of_kind(QStringLiteral("open_file")).size(), 3);
    QCOMPARE(w->doc.get(), shown);
    QCOMPARE(w->pdf_path, std::optional<QString>(three_));
    QCOMPARE(w->page_index, 1);
    QCOMPARE(w.pixmap_key(), key);
    QCOMPARE(log_line_count(*w.w), lines);
    QCOMPARE(w.dialogs->shown.size(), 3);  // only the three file dialogs
  }

  void paging_stays_within_the_document() {
    Window w;
    w.open(three_);
    QSignalSpy spin_changes(w->spin_goto, &QSpinBox::valueChanged);
    const qint64 first = w.pixmap_key();
    w->btn_prev->click();  // before the first page: nothing, not even a render
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w.pixmap_key(), first);

    w->btn_next->click();
    QCOMPARE(w->page_index, 1);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("2 / 3"));
    QCOMPARE(w->spin_goto->value(), 2);
    QCOMPARE(w->_page_height(), 792.0);
    QCOMPARE(w->page_label->size(), page_pixels(kLetter, 1.5));
    QVERIFY(shows_page(*w.w, 1, 1.5));

    w->btn_next->click();
    w->btn_next->click();  // past the last page: nothing
    QCOMPARE(w->page_index, 2);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("3 / 3"));
    QCOMPARE(w->page_label->size(), page_pixels(kSmall, 1.5));
    QVERIFY(shows_page(*w.w, 2, 1.5));

    w->btn_prev->click();
    QCOMPARE(w->page_index, 1);
    QVERIFY(shows_page(*w.w, 1, 1.5));
    // The page box follows the page without announcing a change of its own.
    QCOMPARE(spin_changes.count(), 0);
  }

  void one_page_document() {
    Window w;
    w.open(one_);
    QCOMPARE(w->spin_goto->maximum(), 1);
    const qint64 key = w.pixmap_key();
    w->btn_next->click();
    w->btn_prev->click();
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w.pixmap_key(), key);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("1 / 1"));
  }

  void goto_jumps_on_return_only() {
    Window w;
    w.open(three_);
    QLineEdit* edit = w->spin_goto->findChild<QLineEdit*>();
    QVERIFY(edit);

    // A number typed in and left is not a jump.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("3"));
    w->spin_goto->interpretText();
    QCOMPARE(w->spin_goto->value(), 3);
    QCOMPARE(w->page_index, 0);

    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w->page_index, 2);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("3 / 3"));
    QVERIFY(shows_page(*w.w, 2, 1.5));

    // The button jumps too.
    w->spin_goto->setValue(2);
    w->btn_goto->click();
    QCOMPARE(w->page_index, 1);

    // A go-to to the page shown does not render again.
    const qint64 key = w.pixmap_key();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w.pixmap_key(), key);

    // Numbers outside the document are ignored, whatever the box allows.
    w->spin_goto->setRange(0, 10);
    for (int outside : {0, 4, 10}) {
      w->spin_goto->setValue(outside);
      QTest::keyClick(edit, Qt::Key_Return);
      QCOMPARE(w->page_index, 1);
      QCOMPARE(w.pixmap_key(), key);
    }
  }

  void goto_and_paging_without_document_do_nothing() {
    Window w;
    w->btn_next->click();
    w->btn_prev->click();
    w->btn_goto->click();
    QCOMPARE(w->page_index, 0);
    QVERIFY(w->page_label->pixmap().isNull());
    QVERIFY(w.dialogs->shown.isEmpty());
  }

  void zoom_steps_clamp_and_render_again() {
    Window w;
    w.open(one_);
    // From 1.5 upwards in steps of 0.25, each zoom exact and each one rendered.
    for (double expected = 1.75; expected <= 4.0; expected += 0.25) {
      const qint64 before = w.pixmap_key();
      w->btn_zoom_in->click();
      QCOMPARE(w->zoom, expected);
      QVERIFY(w.pixmap_key() != before);
      QCOMPARE(w->page_label->size(), page_pixels(kA4, expected));
    }
    QVERIFY(shows_page(*w.w, 0, 4.0, 1));
    // At the top the zoom stays, and the page is rendered again all the same.
    const qint64 at_top = w.pixmap_key();
    w->btn_zoom_in->click();
    QCOMPARE(w->zoom, 4.0);
    QVERIFY(w.pixmap_key() != at_top);
    QCOMPARE(w->page_label->size(), page_pixels(kA4, 4.0));

    for (int i = 0; i < 20; ++i) w->btn_zoom_out->click();
    QCOMPARE(w->zoom, 0.5);
    const qint64 at_bottom = w.pixmap_key();
    w->btn_zoom_out->click();
    QCOMPARE(w->zoom, 0.5);
    QVERIFY(w.pixmap_key() != at_bottom);
    QCOMPARE(w->page_label->size(), page_pixels(kA4, 0.5));
    QVERIFY(shows_page(*w.w, 0, 0.5, 1));
  }

  void set_zoom_rounds_then_clamps_data() {
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("zoom");
    QTest::newRow("two decimals kept") << 1.25 << 1.25;
    QTest::newRow("rounded to two decimals") << 1.234 << 1.23;
    QTest::newRow("rounded up") << 2.996 << 3.0;
    QTest::newRow("below the range") << 0.1 << 0.5;
    QTest::newRow("rounds to just below the range") << 0.494 << 0.5;
    QTest::newRow("above the range") << 9.0 << 4.0;
    QTest::newRow("negative") << -1.0 << 0.5;
  }
  void set_zoom_rounds_then_clamps() {
    QFETCH(double, asked);
    QFETCH(double, zoom);
    Window w;
    w.open(one_);
    w->set_zoom(asked);
    QCOMPARE(w->zoom, zoom);
    QCOMPARE(w->page_label->size(), page_pixels(kA4, zoom));
  }

  // A document opens fitted to the view's width (no horizontal scroll bar, and no room left
  // for a wider zoom), on a window as narrow as an office laptop's as on a wide one; the zoom
  // the user picks then stays while paging, and the next document opens fitted again at its
  // first page's top-left corner, whatever was scrolled in the one before.
  void opens_fitted_to_the_view_at_its_top_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("wider_than_default");
    QTest::newRow("office laptop") << QSize(1000, 650) << false;
    QTest::newRow("wide desktop") << QSize(1900, 1000) << true;
  }
  void opens_fitted_to_the_view_at_its_top() {
    QFETCH(QSize, window);
    QFETCH(bool, wider_than_default);
    Window w;
    w->resize(window);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.w.get()));
    auto* view = w->findChild<QScrollArea*>("scroll_page");
    QVERIFY(view);
    w.open(five_);
    const double fitted = w->zoom;
    QVERIFY2((fitted > 1.5) == wider_than_default, qPrintable(QString::number(fitted)));
    QVERIFY(fitted >= 0.5 && fitted <= 4.0);
    QTRY_VERIFY(!view->horizontalScrollBar()->isVisible());
    QVERIFY(w->page_label->width() <= view->viewport()->width());
    // One step more would be wider than the view: the zoom fits, it is not just small.
    QVERIFY(std::round(kA4.width() * (fitted + 0.05)) > view->viewport()->width());
    QVERIFY(shows_page(*w.w, 0, fitted, 5));

    // The user's zoom stays while paging.
    w->btn_zoom_in->click();
    QCOMPARE(w->zoom, std::round((fitted + 0.25) * 100.0) / 100.0);
    w->btn_next->click();
    QCOMPARE(w->page_index, 1);
    QCOMPARE(w->zoom, std::round((fitted + 0.25) * 100.0) / 100.0);
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    if (view->horizontalScrollBar()->maximum() > 0)
      view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());

    w.open(one_);
    QCOMPARE(w->zoom, fitted);  // both are A4 pages
    QCOMPARE(w->page_index, 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
  }

  void zoom_without_document_is_used_by_the_next_one() {
    Window w;
    w->btn_zoom_in->click();
    QCOMPARE(w->zoom, 1.75);
    QVERIFY(w->page_label->pixmap().isNull());
    w.open(three_);
    QCOMPARE(w->zoom, 1.75);
    QCOMPARE(w->page_label->size(), page_pixels(kA4, 1.75));
    QVERIFY(shows_page(*w.w, 0, 1.75));
  }

  // Worked example A: page 842 points high, zoom 1.5, a drag from (100, 200) to (300, 260),
  // then the same box shown again at other zooms.
  void selection_maps_back_at_every_zoom_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("0.5") << 0.5 << QRect(33, 66, 66, 20);
    QTest::newRow("1.0") << 1.0 << QRect(66, 133, 133, 40);
    QTest::newRow("1.5") << 1.5 << QRect(100, 200, 200, 60);
    QTest::newRow("1.75") << 1.75 << QRect(116, 233, 233, 69);  // 69.99999999999997 cut
    QTest::newRow("2.0") << 2.0 << QRect(133, 266, 266, 80);
    QTest::newRow("4.0") << 4.0 << QRect(266, 533, 533, 160);
  }
  void selection_maps_back_at_every_zoom() {
    QFETCH(double, zoom);
    QFETCH(QRect, rect);
    Window w;
    w.open(one_);
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(QRect(100, 200, 201, 61)));
    QCOMPARE(last_log_line(*w.w),
             QStringLiteral("Mjesto potpisa: str. 1, PDF box=(67,669,200,709)"));
    QCOMPARE(w->sig_page, std::optional<int>(0));
    QVERIFY(w->sig_pdf_box);
    const pades_core::PdfBox box = *w->sig_pdf_box;
    QCOMPARE(box.x0, 66.66666666666667);
    QCOMPARE(box.y0, 668.6666666666666);
    QCOMPARE(box.x1, 200.0);
    QCOMPARE(box.y1, 708.6666666666666);

    w->set_zoom(zoom);
    QCOMPARE(w->_pdf_box_to_image_rect(), rect);
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(rect));
    // The box itself never changes with the zoom.
    QCOMPARE(*w->sig_pdf_box, box);
  }

  // Worked example B: the smallest selection, and a value just below a whole number cut down.
  void smallest_selection() {
    Window w;
    w.open(one_);
    drag(w->page_label, QPoint(10, 10), QPoint(15, 15));
    QCOMPARE(last_log_line(*w.w), QStringLiteral("Mjesto potpisa: str. 1, PDF box=(7,832,10,835)"));
    QCOMPARE(w->_pdf_box_to_image_rect(), QRect(10, 9, 5, 5));
    w->render_page();
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(QRect(10, 9, 5, 5)));
  }

  void selection_belongs_to_its_page() {
    Window w;
    w.open(three_);
    w->btn_next->click();
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    QCOMPARE(w->sig_page, std::optional<int>(1));
    // Page 2 is a Letter page, 792 points high.
    QCOMPARE(last_log_line(*w.w),
             QStringLiteral("Mjesto potpisa: str. 2, PDF box=(67,619,200,659)"));
    const pades_core::PdfBox box = *w->sig_pdf_box;

    w->btn_next->click();
    QCOMPARE(w->page_index, 2);
    QVERIFY(!w->page_label->_committed);

    w->btn_prev->click();
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(QRect(100, 200, 200, 60)));

    // Zooming in afterwards: the rectangle follows the page, computed from the same box.
    w->btn_zoom_in->click();
    QCOMPARE(w->zoom, 1.75);
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(QRect(116, 233, 233, 69)));
    QCOMPARE(*w->sig_pdf_box, box);
    QCOMPARE(w->sig_page, std::optional<int>(1));

    // A rectangle drawn on another page replaces it there.
    w->btn_prev->click();
    drag(w->page_label, QPoint(20, 20), QPoint(80, 80));
    QCOMPARE(w->sig_page, std::optional<int>(0));
    w->btn_next->click();
    QVERIFY(!w->page_label->_committed);
  }

  // Ties go to the even neighbour and a negative value that rounds to zero prints as -0.
  void selection_log_rounding_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("logged");
    // Edges 2.5, 5.5, 3.5 and 840.5 points.
    QTest::newRow("ties to even") << 2.0 << QRect(QPoint(5, 3), QPoint(7, 1673))
                                  << QStringLiteral("(2,6,4,840)");
    // Edges -0.4, -0.4, 0.4 and 0.4 points.
    QTest::newRow("negative zero")
        << 2.5 << QRect(QPoint(-1, 2104), QPoint(1, 2106)) << QStringLiteral("(-0,-0,0,0)");
    // Edges -2.5 and -1.5 points: ties to even below zero too.
    QTest::newRow("negative ties")
        << 2.0 << QRect(QPoint(-5, 0), QPoint(-3, 1690)) << QStringLiteral("(-2,-3,-2,842)");
  }
  void selection_log_rounding() {
    QFETCH(double, zoom);
    QFETCH(QRect, rect);
    QFETCH(QString, logged);
    Window w;
    w.open(one_);
    w->set_zoom(zoom);
    QCOMPARE(w->zoom, zoom);
    w->on_selection(rect);
    QCOMPARE(last_log_line(*w.w), QStringLiteral("Mjesto potpisa: str. 1, PDF box=") + logged);
  }

  void failed_open_keeps_everything_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a PDF") << QStringLiteral("notes.pdf")
                               << QStringLiteral("fajl nije ispravan PDF ili je oštećen");
    QTest::newRow("password") << QStringLiteral("locked.pdf")
                              << QStringLiteral("PDF je zaštićen lozinkom");
    QTest::newRow("missing") << QStringLiteral("nema.pdf")
                             << QStringLiteral("fajl ne postoji ili se ne može pročitati");
  }
  void failed_open_keeps_everything() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    Window w;
    w.open(three_);
    w->btn_next->click();
    w->btn_zoom_in->click();
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    QPdfDocument* shown = w->doc.get();
    const pades_core::PdfBox box = *w->sig_pdf_box;
    const qint64 key = w.pixmap_key();
    const QString log_before = w->log->toPlainText();

    const QString bad = dir_.filePath(file);
    w.open(bad);
    const auto critical = w.dialogs->of_kind(QStringLiteral("critical"));
    QCOMPARE(critical.size(), 1);
    QCOMPARE(critical[0].title, QStringLiteral("Greška"));
    QCOMPARE(critical[0].text, QStringLiteral("Ne mogu otvoriti PDF:\n") + reason);

    QCOMPARE(w->doc.get(), shown);
    QCOMPARE(w->pdf_path, std::optional<QString>(three_));
    QCOMPARE(w->page_index, 1);
    QCOMPARE(w->zoom, 1.75);
    QCOMPARE(w->sig_page, std::optional<int>(1));
    QCOMPARE(*w->sig_pdf_box, box);
    QCOMPARE(w.pixmap_key(), key);
    QCOMPARE(w->page_label->_committed, std::optional<QRect>(QRect(100, 200, 201, 61)));
    QCOMPARE(w->lbl_page->text(), QStringLiteral("2 / 3"));
    QCOMPARE(w->spin_goto->maximum(), 3);
    QCOMPARE(w->log->toPlainText(), log_before);
    QCOMPARE(open_handles(three_), kHandlesOfOpenDocument);
    if (QFileInfo::exists(bad)) QCOMPARE(open_handles(bad), 0);
  }

  // A document that needs a password: the window asks for it, asks again after a wrong one,
  // opens the document and its fields with it and keeps it only with the open document (never
  // in the log); the next document takes it away.
  void password_protected_document_opens_with_its_password() {
    Window w;
    w.dialogs->password_answers = {QStringLiteral("pogresna-913"), QStringLiteral("korisnik")};
    w.open(locked_);
    QCOMPARE(w.dialogs->of_kind(QStringLiteral("password")).size(), 2);
    QCOMPARE(w.dialogs->of_kind(QStringLiteral("password"))[0].title,
             QStringLiteral("Lozinka dokumenta"));
    QVERIFY(w.dialogs->of_kind(QStringLiteral("critical")).isEmpty());
    QCOMPARE(w->pdf_path, std::optional<QString>(locked_));
    QCOMPARE(w->page_count(), 1);
    QCOMPARE(w->pdf_password, QStringLiteral("korisnik"));
    QVERIFY(w->doc_fields != nullptr);
    QVERIFY(!w->log->toPlainText().contains(QStringLiteral("korisnik")));
    QVERIFY(!w->log->toPlainText().contains(QStringLiteral("pogresna-913")));
    QCOMPARE(w->_verify_options().pdf_password, std::string("korisnik"));
    w.open(one_);
    QCOMPARE(w->pdf_path, std::optional<QString>(one_));
    QVERIFY(w->pdf_password.isEmpty());
    QVERIFY(w->_verify_options().pdf_password.empty());
  }

  void second_document_closes_the_first_after_opening() {
    Window w;
    w.open(three_);
    w->btn_next->click();
    w->btn_zoom_in->click();
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    QCOMPARE(open_handles(three_), kHandlesOfOpenDocument);

    // When the first document goes away, the second must already hold its file.
    int second_open_when_first_closed = -1;
    connect(w->doc.get(), &QObject::destroyed, this,
            [&] { second_open_when_first_closed = open_handles(five_); });
    w.open(five_);
    QCOMPARE(second_open_when_first_closed, kHandlesOfOpenDocument);
    QCOMPARE(open_handles(three_), 0);
    QCOMPARE(open_handles(five_), kHandlesOfOpenDocument);

    QCOMPARE(w->pdf_path, std::optional<QString>(five_));
    QCOMPARE(w->page_count(), 5);
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w->zoom, 1.75);
    QVERIFY(!w->sig_page);
    QVERIFY(!w->sig_pdf_box);
    QVERIFY(!w->page_label->_committed);
    QCOMPARE(w->spin_goto->maximum(), 5);
    QCOMPARE(w->spin_goto->value(), 1);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("1 / 5"));
    QVERIFY(shows_page(*w.w, 0, 1.75, 5));
    QCOMPARE(last_log_line(*w.w), QStringLiteral("Otvoren: five.pdf (5 str.)"));
  }

  void document_without_pages_shows_an_empty_page_area() {
    Window w;
    w.open(three_);
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    w.open(empty_);
    QVERIFY(w->doc);
    QCOMPARE(open_handles(three_), 0);
    QCOMPARE(w->page_count(), 0);
    QCOMPARE(last_log_line(*w.w), QStringLiteral("Otvoren: empty.pdf (0 str.)"));
    QVERIFY(w->page_label->pixmap().isNull());
    QVERIFY(!w->page_label->_committed);
    QCOMPARE(w->page_label->size(), QSize(0, 0));
    QCOMPARE(w->spin_goto->maximum(), 1);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("0 / 0"));

    w->btn_next->click();
    w->btn_goto->click();
    w->btn_zoom_in->click();
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w->zoom, 1.75);
    QVERIFY(w->page_label->pixmap().isNull());
    // Nothing to draw on, so nothing is stored.
    w->on_selection(QRect(10, 10, 50, 50));
    QVERIFY(!w->sig_pdf_box);
    QVERIFY(w.dialogs->of_kind(QStringLiteral("critical")).isEmpty());
  }

  void annotations_are_drawn() {
    const QString annotated = path("annotated.pdf");
    sample_pdfs::write_annotated(annotated);
    Window w;
    w.open(annotated);
    const QImage image = w->page_label->pixmap().toImage();
    QVERIFY(is_dark(image, sample_pdfs::mark_rect(0).center() * 1.5));
    QVERIFY(!is_dark(image, sample_pdfs::mark_rect(1).center() * 1.5));
    // The form field: Qt PDF leaves it out, the window draws it over the page.
    QVERIFY(is_dark(image, sample_pdfs::mark_rect(2).center() * 1.5));
  }

  void form_field_lies_where_page_content_would() {
    // Rotation and crop box come from the page tree: the field must follow both as the
    // page's own content does.
    const QString twins = path("twins.pdf");
    sample_pdfs::write_field_twins(twins);
    Window w;
    w.open(twins);
    const QImage content = w->page_label->pixmap().toImage();
    w->btn_next->click();
    QCOMPARE(w->page_index, 1);
    const QImage field = w->page_label->pixmap().toImage();
    QCOMPARE(field.size(), content.size());
    const QRect expected = dark_bounds(content);
    QVERIFY(!expected.isNull());
    QCOMPARE(dark_bounds(field), expected);
  }

  void form_fields_show_as_their_flags_and_states_say() {
    const QString states = path("states.pdf");
    sample_pdfs::write_field_states(states);
    Window w;
    w.open(states);
    const QImage image = w->page_label->pixmap().toImage();
    const QRect ink = dark_bounds(image);
    // Only the check box that is on shows: hidden, not viewable, off and appearance-less
    // fields leave the page white.
    const QRectF on = sample_pdfs::mark_rect(6);
    QVERIFY(is_dark(image, on.center() * 1.5));
    QVERIFY2(QRectF(on.topLeft() * 1.5, on.size() * 1.5).adjusted(-1, -1, 1, 1).contains(ink),
             qPrintable(QStringLiteral("ink at %1,%2 %3x%4")
                            .arg(ink.x())
                            .arg(ink.y())
                            .arg(ink.width())
                            .arg(ink.height())));
  }

  void page_that_cannot_be_rendered_leaves_the_display() {
    Window w;
    w.open(broken_);
    QCOMPARE(w->page_count(), 2);
    QVERIFY(shows_page(*w.w, 0, 1.5, 1));
    drag(w->page_label, QPoint(100, 200), QPoint(300, 260));
    const qint64 key = w.pixmap_key();
    w->btn_next->click();
    // The first page stays on screen, and the state still describes it.
    QCOMPARE(w.pixmap_key(), key);
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w->lbl_page->text(), QStringLiteral("1 / 2"));
    QCOMPARE(w->spin_goto->value(), 1);
    QVERIFY(w->page_label->_committed);
    w->spin_goto->setValue(2);
    w->btn_goto->click();
    QCOMPARE(w->page_index, 0);
    QCOMPARE(w.pixmap_key(), key);
  }

  void page_too_large_at_a_zoom_keeps_the_zoom_shown() {
    Window w;
    w.open(wide_);
    QCOMPARE(w->page_label->size(), page_pixels(QSizeF(14000, 20), 1.5));
    w->set_zoom(2.25);
    QCOMPARE(w->page_label->size(), page_pixels(QSizeF(14000, 20), 2.25));
    const qint64 key = w.pixmap_key();
    // 14000 points at zoom 2.5 would be 35000 pixels wide: no window system shows that.
    w->btn_zoom_in->click();
    QCOMPARE(w->zoom, 2.25);
    QCOMPARE(w.pixmap_key(), key);
  }

  void first_page_that_cannot_be_rendered_does_not_show_the_old_document() {
    Window w;
    w.open(three_);
    w->set_zoom(2.5);
    w.open(wide_);  // its only page is too wide at 2.5
    QCOMPARE(w->pdf_path, std::optional<QString>(wide_));
    QVERIFY(w->page_label->pixmap().isNull());
    QCOMPARE(w->lbl_page->text(), QStringLiteral("1 / 1"));
    w->btn_zoom_out->click();
    QCOMPARE(w->zoom, 2.25);
    QCOMPARE(w->page_label->size(), page_pixels(QSizeF(14000, 20), 2.25));
  }
};

VELMORA_QTEST_MAIN(TestViewer)

#include "test_viewer.moc"
