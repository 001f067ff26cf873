// The list beside the Sign button of the document's empty signature fields: offered only
// when there are some, choosing one makes its widget the signature's place and shows it on its
// page, drawing a rectangle drops the choice, and signing then fills that field.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "base/widgets.h"
#include "pades_core/signature_fields.h"
#include "signing/existing_field_picker.h"
#include "support/fixture.h"
#include "support/signature_form.h"
#include "window/mendrel.h"

namespace {

// Fixture values arrive as std::string and are read as UTF-8, so they can go straight into the
// line edits.
QString fx(const char* key) { return QString::fromStdString(velmora_test::fixture(key)); }

struct Window : WindowWithFakes {
  ExistingFieldPicker* picker() const { return w->cmb_existing_field; }
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent by
  // hand. The index is set first, so that a slot reading the picker finds the new row.
  void choose(int index) {
    picker()->setCurrentIndex(index);
    emit picker()->activated(index);
  }
};

}  // namespace

// The tests share only the folder and the form in it; each opens a window of its own, so a field
// chosen in one test is not seen by the next.
class ExistingFieldPickerTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp;
  // Written once in initTestCase and only read afterwards: signing saves to another file, so the
  // field stays empty whatever order the tests run in.
  QString form_;

 private slots:
  void initTestCase() {
    QVERIFY(tmp.isValid());
    form_ = tmp.filePath("obrazac.pdf");
    velmora_test::write_file(form_.toStdString(), velmora_test::signature_form(false));
  }

  void offers_the_empty_fields_and_shows_the_chosen_one() {
    Window t;
    QVERIFY(t.picker());
    QVERIFY(t.picker()->isHidden());
    t.w->_load_pdf(form_);
    QVERIFY(t.w->doc);
    QVERIFY(!t.picker()->isHidden());
    QCOMPARE(t.picker()->placeholderText(), QString("Potpiši u postojeće polje"));
    QCOMPARE(t.picker()->count(), 1);
    QCOMPARE(t.picker()->itemText(0), QString("Podnosilac (str. 1)"));
    QCOMPARE(t.picker()->currentIndex(), -1);
    // Loading the document alone must not place the signature, even when it has just one field to
    // offer.
    QVERIFY(!t.w->sig_pdf_box);

    t.choose(0);
    QCOMPARE(t.w->sig_page, std::optional<int>(0));
    QCOMPARE(t.w->sig_pdf_box,
             std::optional<pades_core::PdfBox>(pades_core::PdfBox{300, 100, 500, 160}));
    // The rectangle marked on the page must be the chosen box converted to image pixels, or the
    // user would see another place than the one signed.
    QCOMPARE(t.w->page_label->_committed, std::optional<QRect>(t.w->_pdf_box_to_image_rect()));
    QVERIFY(
        t.w->log->toPlainText().contains("Mjesto potpisa: postojeće polje „Podnosilac“, str. 1"));
    QCOMPARE(t.w->_chosen_existing_field(), std::optional<std::string>("Podnosilac"));

    // A rectangle drawn by hand is a new field again.
    emit t.w->page_label->selectionMade(QRect(10, 10, 100, 40));
    QCOMPARE(t.picker()->currentIndex(), -1);
    QVERIFY(!t.w->_chosen_existing_field());

    // A document without empty signature fields offers none.
    t.w->_load_pdf(QString::fromStdString(velmora_test::data_file("classic.pdf")));
    QVERIFY(t.picker()->isHidden());
    // The same window held one row for the previous document, so a count of 0 shows the old rows
    // are cleared, not merely hidden.
    QCOMPARE(t.picker()->count(), 0);
  }

  // The field stands near the bottom of the page: on a low window, choosing it scrolls the
  // page view until its rectangle shows whole.
  void choosing_a_field_scrolls_it_into_view() {
    Window t;
    // The low window keeps the field below the visible part of the page; the check on
    // visible_before further down fails if it does not.
    t.w->resize(1100, 620);
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w.get()));
    t.w->_load_pdf(form_);
    auto* view = t.w->findChild<QScrollArea*>("scroll_page");
    QVERIFY(view);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    // The viewport's corner is mapped into the page label, so this rectangle and the field's are
    // in the same coordinates and contains() can compare them.
    const QRect visible_before(t.w->page_label->mapFrom(view->viewport(), QPoint(0, 0)),
                               view->viewport()->size());
    t.choose(0);
    const QRect field = t.w->_pdf_box_to_image_rect();
    QVERIFY2(!visible_before.contains(field), "the field is on screen already; no scroll needed");
    QVERIFY(view->verticalScrollBar()->value() > 0);
    const QRect visible(t.w->page_label->mapFrom(view->viewport(), QPoint(0, 0)),
                        view->viewport()->size());
    QVERIFY2(visible.contains(field),
             qPrintable(QString("field %1,%2 %3x%4 outside the view %5,%6 %7x%8")
                            .arg(field.x())
                            .arg(field.y())
                            .arg(field.width())
                            .arg(field.height())
                            .arg(visible.x())
                            .arg(visible.y())
                            .arg(visible.width())
                            .arg(visible.height())));
  }

  void signing_fills_the_chosen_field() {
    Window t;
    t.w->_load_pdf(form_);
    t.w->rb_p12->setChecked(true);
    t.w->ed_p12->setText(fx("P12_ASCII"));
    t.w->ed_p12_pass->setText(fx("P12_ASCII_PASS"));
    t.w->cmb_level->setCurrentIndex(0);
    t.choose(0);
    const QString out = tmp.filePath("potpisan.pdf");
    // Both answers are queued before do_sign, so that they are ready when signing asks for them.
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(3);  // "Zatvori"
    t.w->do_sign();
    // The Sign button being enabled is taken as the end of the run, with up to two minutes
    // allowed.
    QVERIFY(QTest::qWaitFor([&] { return t.w->btn_sign->isEnabled(); }, 120000));
    QVERIFY2(t.w->log->toPlainText().contains("✔ Uspješno potpisano: " + out),
             qPrintable(t.w->log->toPlainText()));
    QProcess pdfsig;
    // With the channels merged, anything pdfsig writes to its error output also lands in the
    // report printed on failure.
    pdfsig.setProcessChannelMode(QProcess::MergedChannels);
    pdfsig.start("pdfsig", {out});
    QVERIFY(pdfsig.waitForFinished(120000));
    const QString report = QString::fromUtf8(pdfsig.readAll());
    QCOMPARE(report.count("Signature Validation: Signature is Valid."), 1);
    QVERIFY2(report.contains("Signature Field Name: Podnosilac"), qPrintable(report));
    // Together with the single valid signature above, this shows the existing field was filled and
    // no second one added beside it.
    QVERIFY(pades_core::empty_signature_fields(out.toStdString()).empty());
  }
};

VELMORA_QTEST_MAIN(ExistingFieldPickerTest)
#include "test_existing_field_picker.moc"
