// A user's whole walk through the window, with the program's real dialogs and nothing answered
// behind its back: the document "ugovor čšž.pdf" opened as from a file manager, its page shown,
// a PKCS#12 key and B-T chosen in the panel, the stamp's rectangle drawn with the mouse, "Potpiši"
// clicked, the save dialog's proposal accepted, "Otvori ovdje" chosen in the result box, and the
// signed copy shown with a green bar. Runs offscreen here and on a real display where one is
// given; with VELMORA_WALK_SCREENSHOT set, the screen at the end is saved there as a PNG.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/support/isolated_env.h"
#include "base/widgets.h"
#include "support/fixture.h"
#include "verification/signature_banner.h"
#include "window/mendrel.h"
#include "window/open_request.h"
#include "window/startup.h"

using velmora_test::fixture;

namespace {

QString fx(const char* key) { return QString::fromStdString(fixture(key)); }

// Acts on the next modal dialog for which `act` returns true, whenever it comes up: the
// window's dialogs run their own event loops, in which this timer goes on firing.
class ModalAnswerer : public QObject {
 public:
  using Act = std::function<bool(QWidget*)>;
  explicit ModalAnswerer(std::vector<Act> acts) : acts_(std::move(acts)) {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(50);
  }
  bool done() const { return next_ == acts_.size(); }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || done() || modal == last_) return;
    if (acts_[next_](modal)) {
      last_ = modal;
      ++next_;
    }
  }
  std::vector<Act> acts_;
  size_t next_ = 0;
  QWidget* last_ = nullptr;
  QTimer timer_;
};

QAbstractButton* button_with_text(QWidget* dialog, const QString& text) {
  for (auto* b : dialog->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

void send_mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                QPoint pos) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// The checks of tools we did not write: here, or later outside when they are not on this
// system (under Wine the file is kept in VELMORA_SIGNED_COPIES for them).
void check_signed_file(const QString& path) {
  const QString keep = qEnvironmentVariable("VELMORA_SIGNED_COPIES");
  if (!keep.isEmpty()) {
    QFile::remove(keep + "/window_walk.pdf");
    QVERIFY(QFile::copy(path, keep + "/window_walk.pdf"));
    return;
  }
  QProcess qpdf;
  qpdf.start("qpdf", {"--check", path});
  QVERIFY(qpdf.waitForFinished(120000));
  QCOMPARE(qpdf.exitCode(), 0);
  QProcess pdfsig;
  pdfsig.start("pdfsig", {path});
  QVERIFY(pdfsig.waitForFinished(120000));
  QCOMPARE(QString::fromUtf8(pdfsig.readAll()).count("Signature is Valid."), 1);
}

}  // namespace

class WindowWalkTest : public QObject {
  Q_OBJECT

 private slots:
  void open_draw_sign_and_see_the_green_bar() {
    QTemporaryDir tmp;
    const QString input = tmp.filePath(QStringLiteral("ugovor čšž.pdf"));
    const QString signed_copy = tmp.filePath(QStringLiteral("ugovor čšž_potpisan.pdf"));
    QVERIFY(QFile::copy(QString::fromStdString(velmora_test::data_file("classic.pdf")), input));
    // The test authority's root, as a user adds it once in the details dialog.
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"))
        .setValue("trust_files", QStringList{fx("ROOT_CERT")});

    Mendrel w;  // the program's own dialogs
    fit_to_screen(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    open_after_start(w, input);
    auto* page = w.findChild<PageLabel*>(QStringLiteral("page_label"));
    QVERIFY(page);
    QVERIFY(QTest::qWaitFor([&] { return !page->pixmap().isNull(); }, 60000));

    auto* p12 = w.findChild<QRadioButton*>(QStringLiteral("rb_p12"));
    QVERIFY(p12);
    QTest::mouseClick(p12, Qt::LeftButton);
    QVERIFY(p12->isChecked());
    const auto type_into = [&](const char* name, const QString& text) {
      auto* edit = w.findChild<QLineEdit*>(QLatin1String(name));
      QVERIFY2(edit, name);
      edit->clear();
      QTest::keyClicks(edit, text);
      QCOMPARE(edit->text(), text);
    };
    type_into("ed_p12", fx("P12_ASCII"));
    type_into("ed_p12_pass", fx("P12_ASCII_PASS"));
    type_into("ed_tsa", fx("TSA_URL"));
    auto* level = w.findChild<QComboBox*>(QStringLiteral("cmb_level"));
    QVERIFY(level);
    level->setCurrentIndex(level->findText(QStringLiteral("B-T"), Qt::MatchStartsWith));
    QVERIFY(level->currentText().startsWith(QStringLiteral("B-T")));

    // The stamp's rectangle, dragged across the upper part of the page.
    const QPoint from(page->width() / 4, page->height() / 5);
    const QPoint to(page->width() / 2, page->height() / 5 + 60);
    send_mouse(page, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    send_mouse(page, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, (from + to) / 2);
    send_mouse(page, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    send_mouse(page, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);

    QString proposed;
    QStringList result_buttons;
    ModalAnswerer answers({
        [&](QWidget* modal) {  // the save dialog: its proposal, as it stands
          auto* dialog = qobject_cast<QFileDialog*>(modal);
          if (dialog == nullptr || !dialog->isVisible()) return false;
          proposed = dialog->selectedFiles().value(0);
          auto* box = dialog->findChild<QDialogButtonBox*>();
          if (box == nullptr || box->buttons().isEmpty()) return false;
          QAbstractButton* accept = box->button(QDialogButtonBox::Save);
          if (accept == nullptr) accept = box->button(QDialogButtonBox::Open);
          if (accept == nullptr || !accept->isEnabled()) return false;
          QTest::mouseClick(accept, Qt::LeftButton);
          return true;
        },
        [&](QWidget* modal) {  // the result box: the signed copy, here in the window
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (box == nullptr || !box->isVisible()) return false;
          for (auto* b : box->buttons()) result_buttons << b->text();
          QAbstractButton* here = button_with_text(box, QStringLiteral("Otvori ovdje"));
          if (here == nullptr) return false;
          QTest::mouseClick(here, Qt::LeftButton);
          return true;
        },
    });
    auto* sign = w.findChild<QPushButton*>(QStringLiteral("btn_sign"));
    QVERIFY(sign);
    QTest::mouseClick(sign, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return answers.done(); }, 180000));
    QCOMPARE(proposed, signed_copy);
    QVERIFY(result_buttons.contains(QStringLiteral("Otvori ovdje")));

    auto* bar = w.findChild<SignatureBanner*>();
    QVERIFY(bar);
    QVERIFY(QTest::qWaitFor(
        [&] { return bar->isVisible() && bar->level() == DocumentVerdict::Level::Valid; }, 120000));
    QVERIFY(QTest::qWaitFor([&] { return !page->pixmap().isNull(); }, 60000));
    QCOMPARE(w.pdf_path, signed_copy);

    const QString shot = qEnvironmentVariable("VELMORA_WALK_SCREENSHOT");
    if (!shot.isEmpty()) {
      QCoreApplication::processEvents();  // the last paint, onto the screen
      QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG"));
    }
    check_signed_file(signed_copy);
  }
};

VELMORA_QTEST_MAIN(WindowWalkTest)
#include "test_window_walk.moc"
