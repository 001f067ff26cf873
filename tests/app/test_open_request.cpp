// Documents that reach the window from outside the "Otvori" button, offscreen with real PDFs:
// the file named on the command line and PDFs dropped on the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "app/support/sample_pdfs.h"
#include "base/widgets.h"
#include "window/mendrel.h"
#include "window/open_request.h"

namespace {

std::unique_ptr<QMimeData> urls_of(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& p : paths)
    urls << (p.contains(QStringLiteral("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
  data->setUrls(urls);
  return data;
}

// Drags `data` onto `target` and drops it there as a file manager does: the enter is offered
// first and the drop only follows when the enter was accepted. True when the drop was taken.
bool drag_and_drop(QWidget* target, const QMimeData* data) {
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

int count_lines(const Mendrel& w, const QString& text) {
  return w.log->toPlainText().split(QLatin1Char('\n')).filter(text).size();
}

}  // namespace

class TestOpenRequest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString one_;    // one A4 page
  QString three_;  // three pages

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    one_ = dir_.filePath(QStringLiteral("jedna.pdf"));
    sample_pdfs::write_pages(one_, {QSizeF(595, 842)});
    three_ = dir_.filePath(QStringLiteral("tri strane.PDF"));
    sample_pdfs::write_pages(three_, {QSizeF(595, 842), QSizeF(612, 792), QSizeF(300, 400)});
  }

  void arguments_name_the_file_to_open_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // empty: no file
    const QString cwd = QDir::currentPath();
    QTest::newRow("none") << QStringList{"velmora"} << QString();
    QTest::newRow("absolute") << QStringList{"velmora", "/tmp/a.pdf"}
                              << QFileInfo("/tmp/a.pdf").absoluteFilePath();
    QTest::newRow("relative") << QStringList{"velmora", "doc.pdf"} << cwd + "/doc.pdf";
    QTest::newRow("file URL") << QStringList{"velmora", "file:///tmp/x%20y.pdf"}
                              << QStringLiteral("/tmp/x y.pdf");
    QTest::newRow("options skipped") << QStringList{"velmora", "--verbose", "/tmp/b.pdf"}
                                     << QFileInfo("/tmp/b.pdf").absoluteFilePath();
    QTest::newRow("after --") << QStringList{"velmora", "--", "-crtica.pdf"}
                              << cwd + "/-crtica.pdf";
    QTest::newRow("first of two") << QStringList{"velmora", "/tmp/1.pdf", "/tmp/2.pdf"}
                                  << QFileInfo("/tmp/1.pdf").absoluteFilePath();
    QTest::newRow("only options") << QStringList{"velmora", "-x", ""} << QString();
  }
  void arguments_name_the_file_to_open() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const std::optional<QString> file = pdf_from_arguments(arguments);
    QCOMPARE(file.value_or(QString()), expected);
  }

  // As main() does it: the window is shown, the file opens once the event loop runs, through
  // the same path as "Otvori" (its log line, its first page).
  void file_from_the_command_line_opens_after_start_up() {
    TestWindow t = fresh_window();
    t.w->show();
    const auto file = pdf_from_arguments({QStringLiteral("velmora"), three_});
    QVERIFY(file.has_value());
    open_after_start(*t.w, *file);
    QVERIFY(!t.w->doc);  // not during start-up itself
    QTRY_VERIFY(t.w->doc != nullptr);
    QCOMPARE(t.w->pdf_path, std::optional<QString>(three_));
    QCOMPARE(t.w->page_count(), 3);
    QCOMPARE(t.w->lbl_page->text(), QStringLiteral("1 / 3"));
    QVERIFY(!t.w->page_label->pixmap().isNull());
    QCOMPARE(count_lines(*t.w, QStringLiteral("Otvoren: tri strane.PDF (3 str.)")), 1);
    QVERIFY(t.dialogs->shown.isEmpty());
  }

  void missing_file_from_the_command_line_is_reported_as_by_otvori() {
    TestWindow t = fresh_window();
    t.w->show();
    open_after_start(*t.w, dir_.filePath(QStringLiteral("nema.pdf")));
    QTRY_COMPARE(t.dialogs->shown.size(), 1);
    QCOMPARE(t.dialogs->shown[0].kind, QStringLiteral("critical"));
    QCOMPARE(t.dialogs->shown[0].title, QStringLiteral("Greška"));
    QVERIFY(t.dialogs->shown[0].text.startsWith(QStringLiteral("Ne mogu otvoriti PDF:\n")));
    QVERIFY(!t.w->doc);
  }

  // Dropped on the page area (which takes no drops itself), the PDF reaches the window; a
  // second drop replaces the first document as "Otvori" does.
  void dropped_pdf_opens_and_a_second_drop_replaces_it() {
    TestWindow t = fresh_window();
    t.w->show();
    auto first = urls_of({one_});
    QVERIFY(drag_and_drop(t.w->page_label, first.get()));
    QTRY_COMPARE(t.w->pdf_path, std::optional<QString>(one_));
    QCOMPARE(t.w->page_count(), 1);
    QCOMPARE(count_lines(*t.w, QStringLiteral("Otvoren: jedna.pdf (1 str.)")), 1);

    auto second = urls_of({three_, one_});  // the first PDF of a drop is the one opened
    QVERIFY(drag_and_drop(t.w.get(), second.get()));
    QTRY_COMPARE(t.w->pdf_path, std::optional<QString>(three_));
    QCOMPARE(t.w->page_count(), 3);
    QCOMPARE(t.w->page_index, 0);
    QCOMPARE(count_lines(*t.w, QStringLiteral("Otvoren: tri strane.PDF (3 str.)")), 1);
    QVERIFY(t.dialogs->shown.isEmpty());
  }

  void drags_without_a_local_pdf_are_refused_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("text file") << QStringList{QStringLiteral("/tmp/beleske.txt")};
    QTest::newRow("remote PDF") << QStringList{QStringLiteral("https://example.org/a.pdf")};
    QTest::newRow("no URL") << QStringList{};
  }
  void drags_without_a_local_pdf_are_refused() {
    QFETCH(QStringList, urls);
    TestWindow t = fresh_window();
    t.w->show();
    auto data = urls_of(urls);
    if (urls.isEmpty()) data->setText(one_);  // a path as plain text is not a file drop
    QVERIFY(!drag_and_drop(t.w->page_label, data.get()));
    QCoreApplication::processEvents();
    QVERIFY(!t.w->doc);
    QVERIFY(t.dialogs->shown.isEmpty());
  }
};

VELMORA_QTEST_MAIN(TestOpenRequest)

#include "test_open_request.moc"
