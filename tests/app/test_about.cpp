// The about and licences dialogs: tabs for the licence files that exist, the fallback, the
// text as read (BOM, invalid UTF-8, unreadable file), the buttons, and the way from the main
// window through the about dialog to the licences.
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "base/resources.h"
#include "dialogs/about_dialogs.h"
#include "support/fake_dialogs.h"
#include "support/isolated_env.h"
#include "window/mendrel.h"

namespace {

const QString kStyle = QStringLiteral(
    "font-family:Consolas,'Courier New',monospace;font-size:9pt;background:#FFFFFF;color:#222");

void put(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList tab_titles(QDialog* dialog) {
  auto* tabs = dialog->findChild<QTabWidget*>();
  QStringList titles;
  for (int i = 0; tabs && i < tabs->count(); ++i) titles << tabs->tabText(i);
  return titles;
}

QPlainTextEdit* tab_view(QDialog* dialog, int i) {
  return qobject_cast<QPlainTextEdit*>(dialog->findChild<QTabWidget*>()->widget(i));
}

QPushButton* button(QDialog* dialog, const QString& caption) {
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

}  // namespace

class TestAbout : public QObject {
  Q_OBJECT

 private slots:
  // about.ui puts its dialog at the screen's corner; shown through the program's dialogs, it
  // stands centred over the main window instead (on the offscreen test screen of 800 × 600).
  void about_opens_centred_over_the_window() {
    QWidget window;
    window.setGeometry(120, 60, 620, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto about = make_about_dialog(&window, HERE(), [] {});
    centre_over_parent(*about);
    const QPoint off =
        QRect(about->pos(), about->size()).center() - window.frameGeometry().center();
    QVERIFY2(off.manhattanLength() <= 2, qPrintable(QString("%1,%2").arg(off.x()).arg(off.y())));
  }

  void licence_tabs_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("all three") << QStringList{"SourceSans3-OFL.txt", "LICENSES.txt",
                                              "LICENSE_LGPL_v3.txt"}
                               << QStringList{"Pregled", "LGPL v3 (Qt)", "Font (OFL)"};
    QTest::newRow("only the font's")
        << QStringList{"SourceSans3-OFL.txt"} << QStringList{"Font (OFL)"};
    QTest::newRow("overview and LGPL") << QStringList{"LICENSE_LGPL_v3.txt", "LICENSES.txt"}
                                       << QStringList{"Pregled", "LGPL v3 (Qt)"};
  }
  // The program's own overview reads without scrolling sideways in the dialog as it opens.
  void the_overview_fits_its_tab() {
    QWidget parent;
    auto dialog = make_licenses_dialog(&parent, HERE(), {});
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(tab_titles(dialog.get()).value(0), QStringLiteral("Pregled"));
    QPlainTextEdit* view = tab_view(dialog.get(), 0);
    QVERIFY(view->toPlainText().contains("libxml2"));
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
  }

  void licence_tabs() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, titles);
    QTemporaryDir dir;
    for (const QString& f : files) put(dir, f, "tekst " + f.toUtf8() + "\n");
    QWidget parent;
    auto dialog = make_licenses_dialog(&parent, dir.path(), {});
    QCOMPARE(dialog->parentWidget(), &parent);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Licence"));
    QCOMPARE(dialog->size(), QSize(760, 620));
    QCOMPARE(tab_titles(dialog.get()), titles);
    for (int i = 0; i < titles.size(); ++i) {
      QPlainTextEdit* view = tab_view(dialog.get(), i);
      QVERIFY(view->isReadOnly());
      QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);
      QCOMPARE(view->styleSheet(), kStyle);
      QVERIFY(view->toPlainText().startsWith("tekst "));
    }
  }

  void fallback_when_no_file_lies_beside_the_program() {
    QTemporaryDir dir;
    auto dialog = make_licenses_dialog(nullptr, dir.path(), {});
    QCOMPARE(tab_titles(dialog.get()), QStringList{"Licence"});
    QPlainTextEdit* view = tab_view(dialog.get(), 0);
    QCOMPARE(view->toPlainText(), license_fallback_text());
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(view->styleSheet().isEmpty());
    const QStringList lines = license_fallback_text().split('\n');
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Tekstovi licenci nisu pronađeni pored programa."));
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QStringLiteral("Program koristi Qt pod LGPL v3, a ostale komponente pod "
                                      "dozvoljivim licencama (MIT, BSD, Apache-2.0, OFL)."));
    QCOMPARE(lines[3], QStringLiteral("Zvanični tekstovi:"));
    QCOMPARE(lines[4], QStringLiteral("  https://www.gnu.org/licenses/lgpl-3.0.html"));
    QCOMPARE(lines[5], QStringLiteral("  https://www.gnu.org/licenses/gpl-3.0.html"));
  }

  void text_as_read_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("byte order mark dropped")
        << QByteArray("\xEF\xBB\xBFGNU LESSER\n") << QStringLiteral("GNU LESSER\n");
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArray("a\xFF\xFEz \xC3\xA9 \xC3") << QStringLiteral("a\uFFFD\uFFFDz é \uFFFD");
    QTest::newRow("CR LF and CR are line breaks")
        << QByteArray("a\r\nb\rc\nd") << QStringLiteral("a\nb\nc\nd");
    QTest::newRow("Montenegrin letters")
        << QByteArray("Šćepan Đurović, čž") << QStringLiteral("Šćepan Đurović, čž");
  }
  void text_as_read() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    put(dir, "LICENSES.txt", bytes);
    auto dialog = make_licenses_dialog(nullptr, dir.path(), {});
    QCOMPARE(tab_titles(dialog.get()), QStringList{"Pregled"});
    QCOMPARE(tab_view(dialog.get(), 0)->toPlainText(), shown);
  }

  void unreadable_file_gets_a_tab_with_the_failure() {
    QTemporaryDir dir;
    // A folder under the file's name exists but cannot be read as a file, even by root.
    QVERIFY(QDir(dir.path()).mkpath("LICENSE_LGPL_v3.txt"));
    auto dialog = make_licenses_dialog(nullptr, dir.path(), {});
    QCOMPARE(tab_titles(dialog.get()), QStringList{"LGPL v3 (Qt)"});
    const QString text = tab_view(dialog.get(), 0)->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Ne mogu pročitati LICENSE_LGPL_v3.txt:\n")),
             qPrintable(text));
    QVERIFY(text.size() > QStringLiteral("Ne mogu pročitati LICENSE_LGPL_v3.txt:\n").size());
  }

  void buttons_and_enter() {
    QTemporaryDir dir;
    put(dir, "LICENSES.txt", QByteArray("pregled\n").repeated(50));
    int opened = 0;
    auto dialog = make_licenses_dialog(nullptr, dir.path(), [&] { ++opened; });
    QPushButton* open = button(dialog.get(), QStringLiteral("Otvori folder programa"));
    QPushButton* close = button(dialog.get(), QStringLiteral("Zatvori"));
    QVERIFY(open && close);
    QVERIFY(close->isDefault());
    open->click();
    QCOMPARE(opened, 1);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(open->x() < close->x());
    // Enter in the text view closes the dialog through its default button.
    QPlainTextEdit* view = tab_view(dialog.get(), 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
  }

  // After a click on "Otvori folder programa" (which keeps the focus), Enter still presses
  // "Zatvori": the folder is not opened a second time and the dialog closes.
  void enter_closes_the_licences_after_the_folder_button() {
    auto owned = std::make_unique<FakeDialogs>();
    FakeDialogs* fake = owned.get();
    Mendrel window(std::move(owned));
    bool found = false, open_auto_default = true, focus_on_open = false;
    int result = -1;
    bool visible_after_enter = true;
    fake->on_dialog = [&](QDialog* d) -> int {
      if (d->windowTitle() != QStringLiteral("Licence")) {
        d->findChild<QAbstractButton*>("btnLicense")->click();
        return QDialog::Accepted;
      }
      d->show();
      d->activateWindow();
      if (!QTest::qWaitForWindowActive(d)) return QDialog::Rejected;
      QPushButton* open = button(d, QStringLiteral("Otvori folder programa"));
      if (!open) return QDialog::Rejected;
      found = true;
      open_auto_default = open->autoDefault();
      QTest::mouseClick(open, Qt::LeftButton);
      QWidget* focused = d->focusWidget();
      focus_on_open = focused == open;
      QTest::keyClick(focused ? focused : d, Qt::Key_Return);
      result = d->result();
      visible_after_enter = d->isVisible();
      return result;
    };
    window.btnAbout->click();
    QVERIFY(found);
    QVERIFY(focus_on_open);
    QCOMPARE(fake->opened_externally, QStringList{HERE()});
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!visible_after_enter);
    QVERIFY(!open_auto_default);
  }

  void about_dialog_from_its_file_data() {
    QTest::addColumn<bool>("with_logo");
    QTest::addColumn<bool>("with_license_button");
    QTest::newRow("logo and licence button") << true << true;
    QTest::newRow("no logo file") << false << true;
    QTest::newRow("about.ui without btnLicense") << true << false;
  }
  void about_dialog_from_its_file() {
    QFETCH(bool, with_logo);
    QFETCH(bool, with_license_button);
    QTemporaryDir dir;
    QFile source(QDir(HERE()).filePath("about.ui"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QString ui = QString::fromUtf8(source.readAll());
    if (!with_license_button) {
      ui.remove(QRegularExpression(
          R"(<item>\s*<widget class="QPushButton" name="btnLicense">.*?</widget>\s*</item>)",
          QRegularExpression::DotMatchesEverythingOption));
      QVERIFY(!ui.contains("btnLicense"));
    }
    put(dir, "about.ui", ui.toUtf8());
    if (with_logo) {
      QImage logo(300, 150, QImage::Format_ARGB32);
      logo.fill(Qt::darkBlue);
      QVERIFY(logo.save(dir.filePath("logo_velmora.png")));
    }
    QWidget parent;
    int licences = 0;
    auto dialog = make_about_dialog(&parent, dir.path(), [&] { ++licences; });
    QCOMPARE(dialog->parentWidget(), &parent);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("O programu Velmora"));
    auto* logo = dialog->findChild<QLabel*>("lbl_logo");
    QVERIFY(logo);
    if (with_logo) {
      QCOMPARE(logo->pixmap().size(), QSize(192, 96));  // height 96, aspect kept
    } else {
      QVERIFY(logo->pixmap().isNull());
    }
    auto* license = dialog->findChild<QAbstractButton*>("btnLicense");
    QCOMPARE(license != nullptr, with_license_button);
    if (license) {
      license->click();
      QCOMPARE(licences, 1);
    }
    dialog->show();
    dialog->findChild<QAbstractButton*>("btnClose")->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
  }

  void from_the_main_window_to_the_licences() {
    auto owned = std::make_unique<FakeDialogs>();
    FakeDialogs* fake = owned.get();
    Mendrel window(std::move(owned));
    QStringList seen;
    QList<QWidget*> parents;
    QStringList licence_tabs;
    QString lgpl_text, ofl_text;
    int logo_height = -1;
    fake->on_dialog = [&](QDialog* d) -> int {
      seen << d->windowTitle();
      parents << d->parentWidget();
      if (seen.size() == 1) {
        // The about dialog: its licence button opens the licences over it.
        if (auto* logo = d->findChild<QLabel*>("lbl_logo")) logo_height = logo->pixmap().height();
        d->findChild<QAbstractButton*>("btnLicense")->click();
      } else {
        licence_tabs = tab_titles(d);
        lgpl_text = licence_tabs.size() == 3 ? tab_view(d, 1)->toPlainText() : QString();
        ofl_text = licence_tabs.size() == 3 ? tab_view(d, 2)->toPlainText() : QString();
        button(d, QStringLiteral("Otvori folder programa"))->click();
      }
      return QDialog::Accepted;
    };
    fake->open_external_ok = false;
    window.btnAbout->click();
    QCOMPARE(seen, (QStringList{"O programu Velmora", "Licence"}));
    // The licences hang on the main window, not on the about dialog.
    QCOMPARE(parents, (QList<QWidget*>{&window, &window}));
    QCOMPARE(logo_height, 96);
    QCOMPARE(licence_tabs, (QStringList{"Pregled", "LGPL v3 (Qt)", "Font (OFL)"}));
    QVERIFY(lgpl_text.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
    QVERIFY(ofl_text.contains("SIL OPEN FONT LICENSE"));
    QCOMPARE(fake->opened_externally, QStringList{HERE()});
    const auto warnings = fake->of_kind("warning");
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings[0].title, QStringLiteral("Otvori"));
  }
};

VELMORA_QTEST_MAIN(TestAbout)
#include "test_about.moc"
