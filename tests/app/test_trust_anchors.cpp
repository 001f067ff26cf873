// The trusted root certificates in the settings panel: the stored list shown at start, a PEM
// root added (stored at once, and every verification of the window trusts it), a file that is
// not a PEM certificate refused with a warning, a root removed, and the details dialog showing
// and editing the same list.
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "support/fixture.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

QStringList stored() { return QSettings("Velmora", "Velmora").value("trust_files").toStringList(); }

QStringList listed(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

struct Window : WindowWithFakes {
  QListWidget* list() const { return w->findChild<QListWidget*>("list_trust_settings"); }
  QPushButton* button(const char* name) const { return w->findChild<QPushButton*>(name); }
};

// The verdict of the first signature of `path` as the window verifies it.
QString verdict_of(Mendrel& w, const QString& path) {
  const auto signatures = w._verify_document(path);
  if (!signatures || signatures->empty()) return "no signature";
  return QString::fromStdString(signatures->front().indication + " " +
                                signatures->front().sub_indication);
}

}  // namespace

class TrustAnchorsTest : public QObject {
  Q_OBJECT
  QTemporaryDir tmp;
  QString signed_pdf;

 private slots:
  void initTestCase() {
    // A B-LTA signature of the test environment: its revocation data is in the document, so
    // only the trust in its root decides.
    signed_pdf = tmp.filePath("povjerenje.pdf");
    pades_core::CertConfig cert{.mode = "pkcs12",
                                .pkcs12_file = fixture("P12_ASCII"),
                                .pkcs12_pass = fixture("P12_ASCII_PASS")};
    pades_core::SignConfig sign;
    sign.pades_level = "B-LTA";
    sign.tsa_url = fixture("TSA_URL");
    sign.visible = false;
    pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), signed_pdf.toStdString(), cert,
                         sign);
    int code = -1;
    QProcess p;
    p.start("qpdf", {"--check", signed_pdf});
    QVERIFY(p.waitForFinished(60000));
    code = p.exitCode();
    QCOMPARE(code, 0);
    p.start("pdfsig", {signed_pdf});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY(QString::fromUtf8(p.readAll()).contains("Signature Validation: Signature is Valid."));
  }

  void stored_list_is_shown_in_the_settings_panel() {
    QSettings("Velmora", "Velmora").setValue("trust_files", QStringList{fx("ROOT_CERT"), "/x.pem"});
    Window t;
    QVERIFY(t.list());
    QCOMPARE(listed(t.list()), (QStringList{fx("ROOT_CERT"), "/x.pem"}));
    QCOMPARE(t.w->_verify_options().trust_files.size(), size_t{2});
    QSettings("Velmora", "Velmora").remove("trust_files");
  }

  void root_added_in_the_panel_is_stored_and_trusted_by_verification() {
    Window t;
    QVERIFY(listed(t.list()).isEmpty());
    QCOMPARE(verdict_of(*t.w, signed_pdf), QString("INDETERMINATE NO_CERTIFICATE_CHAIN_FOUND"));

    t.fake->file_answers.push_back(fx("ROOT_CERT"));
    t.button("btn_trust_settings_add")->click();
    QCOMPARE(listed(t.list()), QStringList{fx("ROOT_CERT")});
    QCOMPARE(stored(), QStringList{fx("ROOT_CERT")});
    QCOMPARE(t.fake->of_kind("open_file").size(), 1);
    QCOMPARE(verdict_of(*t.w, signed_pdf), QString("TOTAL-PASSED "));

    // The same file again is listed once.
    t.fake->file_answers.push_back(fx("ROOT_CERT"));
    t.button("btn_trust_settings_add")->click();
    QCOMPARE(listed(t.list()), QStringList{fx("ROOT_CERT")});

    // A new window (a new start) reads it back.
    Window again;
    QCOMPARE(listed(again.list()), QStringList{fx("ROOT_CERT")});

    // Removed: stored at once, and the identity is no longer confirmed.
    t.list()->setCurrentRow(0);
    t.button("btn_trust_settings_remove")->click();
    QVERIFY(listed(t.list()).isEmpty());
    QVERIFY(stored().isEmpty());
    QCOMPARE(verdict_of(*t.w, signed_pdf), QString("INDETERMINATE NO_CERTIFICATE_CHAIN_FOUND"));
  }

  void a_file_that_is_not_a_pem_certificate_is_refused() {
    Window t;
    const QString key = tmp.filePath("kljuc.der");
    {
      QFile f(key);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("\x30\x82\x01\x0a", 4) + QByteArray(300, 'A'));
    }
    t.fake->file_answers.push_back(key);
    t.button("btn_trust_settings_add")->click();
    QVERIFY(listed(t.list()).isEmpty());
    QVERIFY(stored().isEmpty());
    const auto warnings = t.fake->of_kind("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().text.contains("nije certifikat u PEM obliku"),
             qPrintable(warnings.first().text));
  }

  void details_dialog_edits_the_same_list() {
    Window t;
    t.fake->file_answers.push_back(fx("ROOT_CERT"));
    QStringList in_dialog;
    t.fake->on_dialog = [&](QDialog* d) {
      d->findChild<QPushButton*>("btn_trust_add")->click();
      in_dialog = listed(d->findChild<QListWidget*>("list_trust"));
      return int(QDialog::Rejected);
    };
    t.w->show_signature_info(signed_pdf);
    QCOMPARE(in_dialog, QStringList{fx("ROOT_CERT")});
    QCOMPARE(listed(t.list()), QStringList{fx("ROOT_CERT")});
    QCOMPARE(stored(), QStringList{fx("ROOT_CERT")});

    // Removed in the panel, the dialog opens with an empty list.
    t.list()->setCurrentRow(0);
    t.button("btn_trust_settings_remove")->click();
    t.fake->on_dialog = [&](QDialog* d) {
      in_dialog = listed(d->findChild<QListWidget*>("list_trust"));
      return int(QDialog::Rejected);
    };
    t.w->show_signature_info(signed_pdf);
    QVERIFY(in_dialog.isEmpty());
  }
};

VELMORA_QTEST_MAIN(TrustAnchorsTest)
#include "test_trust_anchors.moc"
