// Signing from the window, offscreen, with the test environment's PKCS#12 files, SoftHSM2
// tokens and local TSA/OCSP/CRL services: every question and refusal of the signing flow, the
// worker's success and failure, the result box's buttons, and the signed files checked by
// qpdf and pdfsig.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

#include "app/support/fake_dialogs.h"
#include "app/support/fresh_window.h"
#include "app/support/isolated_env.h"
#include "base/log.h"
#include "base/widgets.h"
#include "signing/existing_field_picker.h"
#include "signing/sign_worker.h"
#include "support/fixture.h"
#include "window/mendrel.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

QString data_pdf(const char* name) { return QString::fromStdString(velmora_test::data_file(name)); }

struct Window : WindowWithFakes {
  // A PKCS#12 key source and a level, for a document opened from `pdf`.
  void p12(const QString& pdf, int level) {
    w->_load_pdf(pdf);
    QVERIFY(w->doc);
    w->rb_p12->setChecked(true);
    w->ed_p12->setText(fx("P12_ASCII"));
    w->ed_p12_pass->setText(fx("P12_ASCII_PASS"));
    w->cmb_level->setCurrentIndex(level);
    w->ed_tsa->setText(fx("TSA_URL"));
  }
  void draw() { w->on_selection(QRect(100, 200, 201, 61)); }
  // Waits until the worker has reported back.
  bool finished() {
    return QTest::qWaitFor([&] { return w->btn_sign->isEnabled(); }, 120000);
  }
  QStringList panel() const { return w->log->toPlainText().split('\n'); }
  QList<ShownBox> boxes(const QString& kind) const { return fake->of_kind(kind); }
};

QString run(const QStringList& argv, int* code) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(argv.first(), argv.mid(1));
  p.waitForFinished(120000);
  *code = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

// The signed file passes qpdf's check and pdfsig calls every signature valid.
void check_with_outside_tools(const QString& path, int signatures) {
  int code = -1;
  QString out = run({"qpdf", "--check", path}, &code);
  QVERIFY2(code == 0, qPrintable(out));
  out = run({"pdfsig", path}, &code);
  QCOMPARE(out.count("Signature Validation: Signature is Valid."), signatures);
}

}  // namespace

class SigningFlowTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp;

 private slots:
  void no_document_warns_only() {
    Window t;
    t.w->do_sign();
    QCOMPARE(t.fake->shown.size(), 1);
    QCOMPARE(t.fake->shown[0].kind, QString("warning"));
    QCOMPARE(t.fake->shown[0].title, QString("Potpis"));
    QCOMPARE(t.fake->shown[0].text, QString("Prvo otvorite PDF."));
  }

  void default_out_names_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "/d/ugovor.pdf"
                           << "/d/ugovor_potpisan.pdf";
    QTest::newRow("upper case") << "/d/SCAN.PDF"
                                << "/d/SCAN_potpisan.pdf";
    QTest::newRow("no dot") << "/d/ugovor"
                            << "/d/ugovor_potpisan.pdf";
    QTest::newRow("two dots") << "/d/a.b.pdf"
                              << "/d/a.b_potpisan.pdf";
    QTest::newRow("dot file") << "/d/.pdf"
                              << "/d/.pdf_potpisan.pdf";
    QTest::newRow("dot in folder") << "/d.x/ugovor"
                                   << "/d.x/ugovor_potpisan.pdf";
  }
  void default_out_names() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    Window t;
    t.w->pdf_path = in;
    QCOMPARE(t.w->_default_out(), out);
  }

  void visible_b_t_with_pkcs12_and_result_box() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 1);
    t.draw();
    const QString out = tmp.filePath("vidljivi.pdf");
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(3);  // "Zatvori"
    t.w->do_sign();
    QVERIFY(!t.w->btn_sign->isEnabled());
    QVERIFY(t.panel().contains("Potpisivanje (B-T)… unesite PIN ako se zatraži."));
    QVERIFY(t.finished());
    QVERIFY(t.panel().contains("✔ Uspješno potpisano: " + out));

    const auto save = t.boxes("save_file");
    QCOMPARE(save.size(), 1);
    QCOMPARE(save[0].title, QString("Sačuvaj potpisani PDF"));
    QCOMPARE(save[0].text, QString(data_pdf("classic.pdf")).replace(".pdf", "_potpisan.pdf"));
    const auto result = t.boxes("choose");
    QCOMPARE(result.size(), 1);
    QCOMPARE(result[0].title, QString("Gotovo"));
    QCOMPARE(result[0].text, "Dokument je potpisan:\n" + out);
    QCOMPARE(result[0].buttons,
             QStringList({"Otvori u čitaču", "Otvori ovdje", "Detalji…", "Zatvori"}));
    QVERIFY(result[0].informative.startsWith("Dokument sada sadrži 1 potpis:\n • "));
    QVERIFY(result[0].informative.contains("Đorđe Šćepanović"));
    // The summary goes to the log as one line.
    QVERIFY(t.panel().contains(QString(result[0].informative).replace('\n', "  ")));
    check_with_outside_tools(out, 1);

    const auto sigs = pades_core::verify_pdf(out.toStdString());
    QVERIFY(sigs && sigs->size() == 1);
    QVERIFY((*sigs)[0].has_timestamp);
    // Settings were saved before the worker started, with the TSA remembered.
    QCOMPARE(t.w->settings->value("tsa").toString(), fx("TSA_URL"));
    QCOMPARE(t.w->_tsa_history.value(0), fx("TSA_URL"));
  }

  void open_here_and_details_from_the_result() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 0);
    const QImage before = t.w->page_label->pixmap().toImage();
    t.draw();
    const QString out = tmp.filePath("ovdje.pdf");
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(1);  // "Otvori ovdje"
    t.w->do_sign();
    QVERIFY(t.finished());
    QTRY_COMPARE(t.w->pdf_path.value_or(QString()), out);
    QCOMPARE(t.w->page_index, 0);
    QVERIFY(!t.w->sig_pdf_box);
    // The stamp shows in the window, inside the rectangle that was drawn, and nowhere else.
    const QImage after = t.w->page_label->pixmap().toImage();
    QCOMPARE(after.size(), before.size());
    const QRect drawn(100, 200, 201, 61);
    int ink_inside = 0, changed_outside = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) {
        if (after.pixel(x, y) == before.pixel(x, y)) continue;
        if (drawn.contains(x, y))
          ink_inside += qGray(after.pixel(x, y)) < 128;
        else
          ++changed_outside;
      }
    QVERIFY2(ink_inside > 200, qPrintable(QString::number(ink_inside)));
    QCOMPARE(changed_outside, 0);

    // A second signing on the signed file, at B-LTA, this time into the details dialog; the
    // test root is trusted through the settings.
    t.w->set_trust_files({fx("ROOT_CERT")});
    t.w->cmb_level->setCurrentIndex(3);
    t.draw();
    const QString second = tmp.filePath("ovdje2.pdf");
    t.fake->file_answers.push_back(second);
    t.fake->choose_answers.push_back(2);  // "Detalji…"
    QString html, plain;
    t.fake->on_dialog = [&](QDialog* d) {
      html = d->findChild<QTextBrowser*>()->toHtml();
      plain = d->findChild<QTextBrowser*>()->toPlainText();
      return int(QDialog::Rejected);
    };
    t.w->do_sign();
    QVERIFY(t.finished());
    QTRY_VERIFY(!html.isEmpty());
    // The earlier signature, the new one and its document time-stamp, which is named as such.
    QVERIFY2(plain.contains("Potpis 2"), qPrintable(plain));
    QVERIFY(plain.contains("Vremenski žig dokumenta 1"));
    QVERIFY(!plain.contains("Potpis 3"));
    QVERIFY(plain.contains("Sadrži: 2 potpisa i 1 vremenski žig dokumenta"));
    QVERIFY(html.contains("ETSI.RFC3161"));
    QVERIFY(html.contains("Velmora Test TSA"));
    const QString result = t.boxes("choose").last().informative;
    QVERIFY2(result.startsWith("Dokument sada sadrži 2 potpisa i 1 vremenski žig dokumenta:"),
             qPrintable(result));
    // Every one of them verified: the result message and the dialog say so.
    QCOMPARE(result.count(" — Potpis je ispravan"), 2);
    QCOMPARE(result.count(" • vremenski žig dokumenta, Velmora Test TSA"), 1);
    QCOMPARE(result.count(" — Vremenski žig dokumenta je ispravan"), 1);
    QVERIFY2(plain.contains("Napomena: provjereni su integritet"), qPrintable(plain));
    QVERIFY(!plain.contains("Identitet potpisnika nije moguće potvrditi"));
    int code = -1;
    const QString out_pdfsig = run({"pdfsig", second}, &code);
    QCOMPARE(out_pdfsig.count("Signature Validation: Signature is Valid."), 2);
    QVERIFY(
        run({"qpdf", "--check", second}, &code).contains("No syntax or stream encoding errors"));
  }

  // A root added in the details dialog is stored with the settings, listed, and the document
  // is verified again with it: the signature's identity goes from unconfirmed to confirmed.
  void trusted_root_added_in_the_details_dialog() {
    Window t;
    t.w->set_trust_files({});
    const QString out = tmp.filePath("povjerenje.pdf");
    pades_core::CertConfig cert{.mode = "pkcs12",
                                .pkcs12_file = fixture("P12_ASCII"),
                                .pkcs12_pass = fixture("P12_ASCII_PASS")};
    pades_core::SignConfig sign;
    sign.pades_level = "B-LTA";
    sign.tsa_url = fixture("TSA_URL");
    sign.visible = false;
    pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), out.toStdString(), cert, sign);
    check_with_outside_tools(out, 1);

    t.fake->file_answers.push_back(fx("ROOT_CERT"));
    QString before, after;
    QStringList listed;
    t.fake->on_dialog = [&](QDialog* d) {
      auto* browser = d->findChild<QTextBrowser*>();
      before = browser->toPlainText();
      d->findChild<QPushButton*>("btn_trust_add")->click();
      after = browser->toPlainText();
      auto* list = d->findChild<QListWidget*>("list_trust");
      for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
      return int(QDialog::Rejected);
    };
    t.w->show_signature_info(out);
    QVERIFY2(before.contains("Identitet potpisnika nije moguće potvrditi"), qPrintable(before));
    QVERIFY2(!after.contains("Identitet potpisnika nije moguće potvrditi"), qPrintable(after));
    QVERIFY(after.contains("Potpis je ispravan"));
    QCOMPARE(listed, QStringList{fx("ROOT_CERT")});
    QCOMPARE(t.w->trust_files(), QStringList{fx("ROOT_CERT")});
    QCOMPARE(t.boxes("open_file").size(), 1);
    t.w->set_trust_files({});
  }

  void tsa_downgrade_accepted_and_refused() {
    {
      Window t;
      t.p12(data_pdf("classic.pdf"), 2);  // B-LT
      t.w->ed_tsa->setText("   ");
      t.draw();
      t.fake->question_answers.push_back(QMessageBox::Yes);
      t.fake->file_answers.push_back(tmp.filePath("bez_ziga.pdf"));
      t.fake->choose_answers.push_back(3);
      t.w->do_sign();
      const auto q = t.boxes("question");
      QCOMPARE(q.size(), 1);
      QCOMPARE(q[0].title, QString("Nedostaje TSA URL"));
      QVERIFY(q[0].text.startsWith("Nivo B-LT zahtijeva TSA URL"));
      QCOMPARE(q[0].default_button, QMessageBox::Yes);
      QVERIFY(t.panel().contains("Potpisivanje (B-B)… unesite PIN ako se zatraži."));
      QCOMPARE(t.w->cmb_level->currentIndex(), 2);
      QVERIFY(t.finished());
      const auto sigs = pades_core::verify_pdf(tmp.filePath("bez_ziga.pdf").toStdString());
      QVERIFY(sigs && sigs->size() == 1 && !(*sigs)[0].has_timestamp);
    }
    {
      // A fresh settings store: refusing stops before anything is saved.
      Window t;
      t.w->settings->clear();
      t.p12(data_pdf("classic.pdf"), 3);
      t.w->ed_tsa->clear();
      t.fake->question_answers.push_back(QMessageBox::No);
      t.w->do_sign();
      QCOMPARE(t.boxes("save_file").size(), 0);
      QVERIFY(t.w->btn_sign->isEnabled());
      QVERIFY(!t.w->settings->contains("tsa"));
    }
  }

  void invisible_signature_question() {
    Window t;
    t.p12(data_pdf("xref_stream.pdf"), 0);
    t.fake->question_answers.push_back(QMessageBox::No);
    t.w->do_sign();
    const auto q = t.boxes("question");
    QCOMPARE(q.size(), 1);
    QCOMPARE(q[0].title, QString("Nevidljivi potpis"));
    QCOMPARE(q[0].text, QString("Niste označili mjesto potpisa. Napraviti nevidljivi potpis?"));
    QCOMPARE(q[0].default_button, QMessageBox::NoButton);
    QCOMPARE(t.boxes("save_file").size(), 0);

    t.fake->question_answers.push_back(QMessageBox::Yes);
    const QString out = tmp.filePath("nevidljivi.pdf");
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(3);
    t.w->do_sign();
    QVERIFY(t.finished());
    check_with_outside_tools(out, 1);
  }

  void output_refused_when_it_is_the_input() {
    QTemporaryDir dir;
    const QString in = dir.filePath("ulaz.pdf");
    QVERIFY(QFile::copy(data_pdf("classic.pdf"), in));
    QVERIFY(QFile::link(in, dir.filePath("veza.pdf")));
    const QByteArray before = [&] {
      QFile f(in);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }();
    for (const QString& out : {in, dir.filePath("./x/../ulaz.pdf"), dir.filePath("veza.pdf")}) {
      Window t;
      t.p12(in, 0);
      t.draw();
      t.fake->file_answers.push_back(out);
      t.w->do_sign();
      const auto warn = t.boxes("warning");
      QVERIFY2(warn.size() == 1, qPrintable(out));
      QCOMPARE(warn[0].title, QString("Izlazni fajl"));
      QVERIFY(warn[0].text.startsWith("Izlazni fajl je isti kao ulazni (otvoreni) PDF."));
      QVERIFY(t.w->btn_sign->isEnabled());
    }
    QFile f(in);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
  }

  void output_that_cannot_be_opened_for_writing_is_refused() {
    QTemporaryDir dir;
    const QString busy = dir.filePath("zauzet.pdf");
    QVERIFY(QDir().mkpath(busy));  // exists, but cannot be opened for writing
    Window t;
    t.p12(data_pdf("classic.pdf"), 0);
    t.draw();
    t.fake->file_answers.push_back(busy);
    t.w->do_sign();
    const auto warn = t.boxes("warning");
    QCOMPARE(warn.size(), 1);
    QVERIFY(warn[0].text.startsWith("Izlazni fajl je zauzet ili zaključan"));
  }

  void collect_cert_failure_shows_its_message() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 0);
    t.w->ed_p12->setText(tmp.filePath("nema.p12"));
    t.draw();
    t.w->do_sign();
    const auto crit = t.boxes("critical");
    QCOMPARE(crit.size(), 1);
    QCOMPARE(crit[0].title, QString("Certifikat"));
    QCOMPARE(crit[0].text, QString("PKCS#12 fajl nije pronađen."));
  }

  // The network budget of the settings reaches the signing: under 5 s, a TSA that answers after
  // 20 s ends it with a time-out (under the default 60 s it would succeed), and nothing is written.
  // The box says in Montenegrin how long it waited; curl's English stays in its details.
  void network_budget_from_the_settings() {
    Window t;
    t.w->settings->setValue("network_timeout_s", 5);
    t.p12(data_pdf("classic.pdf"), 1);
    t.w->ed_tsa->setText(fx("TSA_URL_SLOW"));
    t.draw();
    const QString out = tmp.filePath("budzet.pdf");
    t.fake->file_answers.push_back(out);
    t.w->do_sign();
    QVERIFY(t.finished());
    const auto crit = t.boxes("critical");
    QCOMPARE(crit.size(), 1);
    QVERIFY2(crit[0].text.startsWith("Problem s vremenskim žigom (TSA) ili mrežom.\n"
                                     "Server nije odgovorio ni nakon 5 s.\n\nŠta uraditi:"),
             qPrintable(crit[0].text));
    QVERIFY2(!crit[0].text.contains("timed out") && !crit[0].text.contains("Error"),
             qPrintable(crit[0].text));
    QVERIFY2(crit[0].detail.startsWith(
                 "Tehnički opis greške, kako ga je dala programska biblioteka (za podršku):\n") &&
                 !crit[0].detail.contains("TimestampError") &&
                 crit[0].detail.contains("timed out after 5 s"),
             qPrintable(crit[0].detail));
    QVERIFY(!QFileInfo::exists(out));
    t.w->settings->remove("network_timeout_s");
  }

  // A time-stamp ten minutes away from this computer's clock (the hostile server's): the
  // document is signed and the log panel carries the core's warning.
  void skewed_time_stamp_is_logged_as_a_warning() {
    QTemporaryDir hostile;
    const QString script =
        qEnvironmentVariable("VELMORA_SOURCE_DIR") + "/tests/fixtures/hostile.sh";
    int code = -1;
    const QString started = run({"bash", script, "start", hostile.path(),
                                 QString::fromStdString(velmora_test::fixture_dir())},
                                &code);
    struct Stop {
      QStringList argv;
      ~Stop() {
        int ignored = -1;
        run(argv, &ignored);
      }
    } stop{{"bash", script, "stop", hostile.path()}};
    QVERIFY2(code == 0, qPrintable(started));
    QString url;
    QFile env(hostile.filePath("hostile.env"));
    QVERIFY(env.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(env.readAll()).split('\n'))
      if (line.startsWith("HOSTILE_URL=")) url = line.mid(12);
    QVERIFY(!url.isEmpty());

    Window t;
    t.p12(data_pdf("classic.pdf"), 1);
    t.w->ed_tsa->setText(url + "/tsa/skewed");
    t.draw();
    const QString out = tmp.filePath("pomjeren_sat.pdf");
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(3);  // "Zatvori"
    t.w->do_sign();
    QVERIFY(t.finished());
    QVERIFY(t.panel().contains("✔ Uspješno potpisano: " + out));
    bool warned = false;
    for (const QString& line : t.panel())
      warned = warned || (line.startsWith("⚠ Upozorenje: Vrijeme vremenskog žiga (genTime)") &&
                          line.contains("za 10 min"));
    QVERIFY2(warned, qPrintable(t.panel().join('\n')));
    check_with_outside_tools(out, 1);
  }

  // A dead TSA: the worker's failure is logged in full, the panel gets the error text, and the
  // box explains in Montenegrin with the library's words behind its "Detalji…" button.
  void failing_signing_logs_and_explains() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 1);
    t.w->ed_tsa->setText(fx("CLOSED_URL"));
    t.draw();
    const QString out = tmp.filePath("neuspjeh.pdf");
    t.fake->file_answers.push_back(out);
    t.w->do_sign();
    QVERIFY(t.finished());
    const auto crit = t.boxes("critical");
    QCOMPARE(crit.size(), 1);
    QCOMPARE(crit[0].title, QString("Greška pri potpisivanju"));
    QVERIFY(crit[0].text.startsWith("Problem s vremenskim žigom (TSA) ili mrežom.\n"));
    QVERIFY2(!crit[0].text.contains("Error") && !crit[0].text.contains("connection failed"),
             qPrintable(crit[0].text));
    // The details: a Montenegrin sentence, then the library's message without the kind name,
    // which the log keeps for support.
    QVERIFY2(crit[0].detail.startsWith("Tehnički opis greške, kako ga je dala programska "
                                       "biblioteka (za podršku):\nTSA " +
                                       fx("CLOSED_URL")),
             qPrintable(crit[0].detail));
    const QString last = t.panel().last();
    QCOMPARE(last, "✖ Greška: TimestampError: " + crit[0].detail.section('\n', 1));
    QFile log(LOG_FILE());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const qsizetype at = text.lastIndexOf("] GREŠKA pri potpisivanju:\n");
    QVERIFY(at > 0);
    QVERIFY(text.indexOf('\n', text.indexOf('\n', at) + 1) > 0);  // several lines
    QVERIFY(!text.contains(fx("P12_ASCII_PASS")));                // never the password
    QVERIFY(!QFileInfo::exists(out));
  }

  // A password that does not open the PKCS#12 file is reported before the save dialog, with
  // the explanation on top and the core's message in the details; nothing starts.
  void wrong_pkcs12_password_is_reported_before_the_save_dialog() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 0);
    t.w->ed_p12_pass->setText("Kriva-Lozinka-77");
    t.draw();
    t.fake->file_answers.push_back(tmp.filePath("nikad.pdf"));
    t.w->do_sign();
    QVERIFY(t.boxes("save_file").isEmpty());
    QVERIFY(!t.w->worker);
    QVERIFY(t.w->btn_sign->isEnabled());
    const auto crit = t.boxes("critical");
    QCOMPARE(crit.size(), 1);
    QCOMPARE(crit[0].title, QString("Certifikat"));
    QVERIFY2(crit[0].text.startsWith("Ne mogu učitati PKCS#12 (.p12/.pfx) certifikat.\n\n"
                                     "Šta uraditi:"),
             qPrintable(crit[0].text));
    QVERIFY(!crit[0].text.contains("RuntimeError") && !crit[0].text.contains("Tehnički"));
    QVERIFY2(crit[0].detail.contains("PKCS#12"), qPrintable(crit[0].detail));
    QVERIFY(!crit[0].detail.contains("Kriva-Lozinka-77"));
    QVERIFY(t.panel().last().startsWith("✖ Certifikat: Ne mogu učitati PKCS#12"));
    QVERIFY(!QFileInfo::exists(tmp.filePath("nikad.pdf")));
  }

  // While a signing runs, nothing that it signs can change and no second one starts: opening or
  // dropping another document, the key source, the level, the signature's place, the batch
  // button and the details' extension buttons are locked; paging, zooming, the details and
  // stopping stay usable, and everything is free again once it has stopped.
  void inputs_are_locked_while_a_signing_runs() {
    Window t;
    t.p12(data_pdf("classic.pdf"), 1);
    t.w->ed_tsa->setText(fx("TSA_URL_SLOW"));  // answers after 20 s: the signing waits there
    t.draw();
    const auto box = t.w->sig_pdf_box;
    const QString out = tmp.filePath("zakljucano.pdf");
    t.fake->file_answers.push_back(out);
    t.w->do_sign();
    QVERIFY(t.w->signing_runs());
    const QList<QWidget*> locked{t.w->btn_open,
                                 t.w->rb_p11,
                                 t.w->rb_p12,
                                 t.w->box_p11,
                                 t.w->box_p12,
                                 t.w->cmb_level,
                                 t.w->cmb_existing_field,
                                 t.w->btn_sign_many};
    for (QWidget* input : locked) QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    for (QWidget* free :
         QList<QWidget*>{t.w->btn_cancel, t.w->btn_zoom_in, t.w->btn_next, t.w->btn_siginfo})
      QVERIFY2(free->isEnabled(), qPrintable(free->objectName()));
    QVERIFY(!t.w->page_label->drawing_allowed());

    // Another document (opened or dropped, both load through _load_pdf) and a drawn place are
    // refused.
    t.w->_load_pdf(data_pdf("form_kids.pdf"));
    QCOMPARE(t.w->pdf_path.value_or(QString()), data_pdf("classic.pdf"));
    QVERIFY(t.panel().last().startsWith("Dokument se ne može zamijeniti dok traje potpisivanje"));
    t.w->on_selection(QRect(10, 10, 50, 50));
    QCOMPARE(t.w->sig_pdf_box, box);

    // The details stay open to look at, but their extension buttons would write a signed
    // document: locked while the signing runs, free again as soon as it has stopped.
    QStringList extension_states;
    t.fake->on_dialog = [&](QDialog* dialog) {
      const QStringList names{"btn_extend_blt", "btn_extend_blta"};
      auto states = [&] {
        QString line;
        for (const QString& name : names) {
          auto* button = dialog->findChild<QPushButton*>(name);
          line += button ? (button->isEnabled() ? "on " : "off ") : "none ";
        }
        return line.trimmed();
      };
      extension_states << states();
      if (!t.w->cancel_signing()) return int(QDialog::Rejected);
      if (!t.finished()) return int(QDialog::Rejected);
      extension_states << states();
      return int(QDialog::Rejected);
    };
    t.w->show_signature_info(data_pdf("signed.pdf"));
    QCOMPARE(extension_states, QStringList({"off off", "on on"}));

    QVERIFY(!t.w->signing_runs());
    for (QWidget* input : locked) QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(t.w->page_label->drawing_allowed());
    QVERIFY(!QFileInfo::exists(out));
  }

  void pkcs11_identity_question_and_cancelled_pin() {
    Window t;
    t.w->_load_pdf(data_pdf("classic.pdf"));
    t.w->rb_p11->setChecked(true);
    t.w->ed_lib->setText(fx("SOFTHSM_MODULE"));
    t.w->cmb_level->setCurrentIndex(0);
    // The PIN dialog cancelled: nothing more happens.
    t.fake->password_answers.push_back(std::nullopt);
    t.w->do_sign();
    QCOMPARE(t.fake->shown.size(), 1);
    QCOMPARE(t.fake->shown[0].kind, QString("password"));

    // A token with an IDENTITET and a POTPIS certificate: choosing IDENTITET asks to switch.
    t.w->ed_pin->setText(fx("TOKEN_EC_PIN"));
    t.w->load_slots();
    for (int i = 0; i < t.w->cmb_slot->count(); ++i)
      if (t.w->cmb_slot->itemText(i).contains(fx("TOKEN_EC_LABEL")))
        t.w->cmb_slot->setCurrentIndex(i);
    t.w->check_token();
    const int identity = t.w->cmb_cert->findText("IDENTITET", Qt::MatchContains);
    QVERIFY(identity >= 0);
    t.w->cmb_cert->setCurrentIndex(identity);
    t.draw();
    t.fake->shown.clear();
    t.fake->question_answers.push_back(QMessageBox::No);
    const QString out = tmp.filePath("identitet.pdf");
    t.fake->file_answers.push_back(out);
    t.fake->choose_answers.push_back(3);
    t.w->do_sign();
    const auto q = t.boxes("question");
    QCOMPARE(q.size(), 1);
    QCOMPARE(q[0].title, QString("Certifikat za potpis"));
    QCOMPARE(q[0].default_button, QMessageBox::Yes);
    QCOMPARE(t.w->cmb_cert->currentIndex(), identity);  // "No" keeps the choice
    QVERIFY(t.finished());
    const auto sigs = pades_core::verify_pdf(out.toStdString());
    QVERIFY(sigs && sigs->size() == 1);
    QVERIFY(QString::fromStdString((*sigs)[0].signer).contains("IDENTITET"));
    check_with_outside_tools(out, 1);
  }

  void closing_during_a_signing_leaves_no_half_written_file() {
    QTemporaryDir own;
    const QString out = own.filePath("zatvoreno.pdf");
    {
      Window t;
      t.p12(data_pdf("classic.pdf"), 1);
      t.draw();
      t.fake->file_answers.push_back(out);
      t.w->do_sign();
      QVERIFY(t.w->worker);
      t.w->close();
    }  // the window goes away while the worker may still run: it is stopped and waited for
    // Stopped before the end, nothing is left; finished first, the file is whole and valid.
    const QStringList left = QDir(own.path()).entryList(QDir::Files | QDir::Hidden);
    if (QFileInfo::exists(out)) {
      QCOMPARE(left, QStringList{"zatvoreno.pdf"});
      check_with_outside_tools(out, 1);
    } else {
      QCOMPARE(left, QStringList());
    }
  }
};

VELMORA_QTEST_MAIN(SigningFlowTest)
#include "test_signing_flow.moc"
