// Extending a signed document from the details dialog: "Dodaj arhivski vremenski žig…" asks
// where the copy goes (beside the input, never over it), extends it with the TSA of the
// settings and shows the copy's verdicts; without a TSA address or with the input as target it
// refuses with a warning and writes nothing; an unsigned document offers no extension.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "support/fixture.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

QByteArray bytes_of(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Window : WindowWithFakes {
  Window() {
    // Verified offline with the test root alone: only what the document holds counts.
    QSettings store("Velmora", "Velmora");
    store.setValue("trust_files", QStringList{fx("ROOT_CERT")});
    store.setValue("trust_system", false);
    store.setValue("verify_offline", true);
  }
  // Opens the details dialog of `path`, clicks the button `name` in it and returns what the
  // dialog's browser shows then.
  QString click_in_details(const QString& path, const char* name, bool* found = nullptr) {
    QString shown;
    fake->on_dialog = [&](QDialog* d) {
      auto* button = d->findChild<QPushButton*>(name);
      if (found) *found = button != nullptr;
      if (button) button->click();
      shown = d->findChild<QTextBrowser*>("details_browser")->toPlainText();
      return int(QDialog::Rejected);
    };
    w->show_signature_info(path);
    return shown;
  }
};

}  // namespace

class DetailsExtensionTest : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;
  QString signed_pdf;

 private slots:
  void initTestCase() {
    signed_pdf = tmp.filePath("ugovor.pdf");
    pades_core::CertConfig cert{.mode = "pkcs12",
                                .pkcs12_file = fixture("P12_ASCII"),
                                .pkcs12_pass = fixture("P12_ASCII_PASS")};
    pades_core::SignConfig sign;
    sign.pades_level = "B-T";
    sign.tsa_url = fixture("TSA_URL");
    sign.visible = false;
    pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), signed_pdf.toStdString(), cert,
                         sign);
  }

  void archive_timestamp_extends_a_copy_and_shows_its_verdicts() {
    Window t;
    t.w->ed_tsa->setText(fx("TSA_URL"));
    const QByteArray before = bytes_of(signed_pdf);
    const QString copy = tmp.filePath("arhiva.pdf");
    t.fake->file_answers.push_back(copy);
    t.fake->question_answers.push_back(QMessageBox::No);
    const QString shown = t.click_in_details(signed_pdf, "btn_extend_blta");

    const auto asked = t.fake->of_kind("save_file");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, tmp.filePath("ugovor_lta.pdf"));  // the proposed name
    QVERIFY2(t.fake->of_kind("critical").isEmpty(),
             qPrintable(t.fake->of_kind("critical").value(0).text));
    QCOMPARE(bytes_of(signed_pdf), before);
    QVERIFY(bytes_of(copy).startsWith(before));
    QVERIFY2(shown.contains("arhiva.pdf") &&
                 shown.contains("Sadrži: 1 potpis i 1 vremenski žig dokumenta"),
             qPrintable(shown));

    pades_core::VerifyOptions options;
    options.system_trust = false;
    options.trust_files = {fixture("ROOT_CERT")};
    const auto sigs = pades_core::verify_pdf(copy.toStdString(), options);
    QVERIFY(sigs && sigs->size() == 2);
    for (const auto& s : *sigs)
      QVERIFY2(s.indication == "TOTAL-PASSED", (s.field + ": " + s.explanation).c_str());
  }

  // Extending twice in a row from one dialog: the archive time-stamp goes on the B-LT copy the
  // dialog now shows, each box says what was written, and the main window shows the last copy.
  void extending_twice_acts_on_the_copy_shown() {
    Window t;
    t.w->ed_tsa->setText(fx("TSA_URL"));
    const QString lt = tmp.filePath("ugovor_lt.pdf"), lta = tmp.filePath("ugovor_lt_lta.pdf");
    t.fake->file_answers = {lt, lta};
    t.fake->question_answers = {QMessageBox::No, QMessageBox::Yes};
    QString shown;
    t.fake->on_dialog = [&](QDialog* d) {
      d->findChild<QPushButton*>("btn_extend_blt")->click();
      d->findChild<QPushButton*>("btn_extend_blta")->click();
      shown = d->findChild<QTextBrowser*>("details_browser")->toPlainText();
      return int(QDialog::Rejected);
    };
    t.w->show_signature_info(signed_pdf);

    const auto asked = t.fake->of_kind("save_file");
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].text, lta);  // proposed from the B-LT copy, not from the original
    QVERIFY(bytes_of(lta).startsWith(bytes_of(lt)));
    const auto told = t.fake->of_kind("question");
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].text.contains("ugovor_lt.pdf") && told[0].text.contains("CRL"),
             qPrintable(told[0].text));
    QVERIFY2(told[1].text.contains("ugovor_lt_lta.pdf") &&
                 told[1].text.contains("arhivski vremenski žig dokumenta"),
             qPrintable(told[1].text));
    QVERIFY2(shown.contains("ugovor_lt_lta.pdf") &&
                 shown.contains("Sadrži: 1 potpis i 1 vremenski žig dokumenta"),
             qPrintable(shown));
    QCOMPARE(t.w->pdf_path.value_or(QString()), lta);
    QCOMPARE(t.w->windowTitle(), QString("ugovor_lt_lta.pdf — Velmora"));
  }

  void archive_timestamp_without_a_tsa_is_refused() {
    Window t;
    t.w->ed_tsa->clear();
    t.click_in_details(signed_pdf, "btn_extend_blta");
    QVERIFY(t.fake->of_kind("save_file").isEmpty());
    const auto warnings = t.fake->of_kind("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().text.contains("TSA"), qPrintable(warnings.first().text));
  }

  void the_input_is_never_the_target() {
    Window t;
    const QByteArray before = bytes_of(signed_pdf);
    t.fake->file_answers.push_back(signed_pdf);
    t.click_in_details(signed_pdf, "btn_extend_blt");
    const auto warnings = t.fake->of_kind("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().text.contains("isti kao ulazni"), qPrintable(warnings.first().text));
    QCOMPARE(bytes_of(signed_pdf), before);
  }

  void an_unsigned_document_offers_no_extension() {
    Window t;
    bool found = true;
    t.click_in_details(QString::fromStdString(velmora_test::data_file("classic.pdf")),
                       "btn_extend_blt", &found);
    QVERIFY(!found);
  }
};

VELMORA_QTEST_MAIN(DetailsExtensionTest)
#include "test_details_extension.moc"
