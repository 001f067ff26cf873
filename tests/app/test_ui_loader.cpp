// load_ui and main.ui: the window is built into an existing instance, every control of the
// contract is there under its name and class, and variants of the file still load.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "base/resources.h"
#include "base/ui_loader.h"
#include "base/widgets.h"
#include "support/isolated_env.h"

namespace {

// Gives the text of the real main.ui, for a test to edit before loading. An unreadable file gives
// an empty string instead of a failure here; the caller notices because its anchor text is then
// not found.
QString main_ui_text() {
  QFile f(QDir(HERE()).filePath("main.ui"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The path is returned even if the file could not be opened, so a failed write shows up only when
// the caller loads the form.
QString write_file(const QTemporaryDir& dir, const QString& name, const QString& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
  return path;
}

QString without_widget(QString ui, const QString& name) {
  // The whole layout item goes, not just the widget, so no empty item stays behind. The lazy match
  // ends at the first closing widget tag followed by a closing item tag, and has to cross line
  // breaks to get there. It therefore suits widgets without children, such as labels; a container
  // would be cut at its first nested item. The name enters the pattern unescaped, and a name that
  // is not found leaves the text unchanged.
  const QRegularExpression item(
      QStringLiteral(R"(<item>\s*<widget class="[A-Za-z]+" name="%1">.*?</widget>\s*</item>)")
          .arg(name),
      QRegularExpression::DotMatchesEverythingOption);
  ui.remove(item);
  return ui;
}

// Names and classes the window's code relies on ("button" is any QAbstractButton).
const QList<QPair<const char*, const char*>> kContract = {
    {"btn_open", "button"},       {"btn_prev", "button"},      {"btn_next", "button"},
    {"btn_goto", "button"},       {"spin_goto", "QSpinBox"},   {"btn_zoom_in", "button"},
    {"btn_zoom_out", "button"},   {"page_label", "PageLabel"}, {"lbl_page", "QLabel"},
    {"rb_p11", "QRadioButton"},   {"rb_p12", "QRadioButton"},  {"cmb_preset", "QComboBox"},
    {"ed_lib", "QLineEdit"},      {"btn_lib", "button"},       {"cmb_slot", "QComboBox"},
    {"btn_slots", "button"},      {"btn_check", "button"},     {"cmb_cert", "QComboBox"},
    {"ed_pin", "QLineEdit"},      {"box_p11", "QWidget"},      {"box_p12", "QWidget"},
    {"ed_p12", "QLineEdit"},      {"btn_p12", "button"},       {"ed_p12_pass", "QLineEdit"},
    {"cmb_level", "QComboBox"},   {"ed_tsa", "QLineEdit"},     {"ed_reason", "QLineEdit"},
    {"ed_location", "QLineEdit"}, {"ed_contact", "QLineEdit"}, {"btn_sign", "button"},
    {"btn_siginfo", "button"},    {"btnAbout", "button"},      {"log", "QPlainTextEdit"},
};

// Fails the running test for each contract control that is missing or of another class.
void check_contract(QWidget* window) {
  // A failing QVERIFY2 returns from this function only: the test is marked as failed, but its
  // caller carries on after the call.
  for (const auto& [name, cls] : kContract) {
    QObject* w = window->findChild<QWidget*>(name);
    QVERIFY2(w != nullptr, name);
    // The QByteArray makes this a comparison of the text, not of two pointers. "button" is no Qt
    // class, so it has to become a real class name before inherits() can use it.
    const char* want = QByteArray(cls) == "button" ? "QAbstractButton" : cls;
    // inherits() also accepts subclasses, so an entry such as box_p11 with "QWidget" fixes only
    // the least the control must be.
    QVERIFY2(w->inherits(want),
             qPrintable(QString("%1 is %2").arg(name, w->metaObject()->className())));
  }
}

}  // namespace

// The slots share no state: each loads its form afresh into a widget of its own, so they can run
// singly or in any order.
class TestUiLoader : public QObject {
  Q_OBJECT

 private slots:
  void main_ui_meets_the_contract() {
    QMainWindow window;
    // With a base instance the result is that same pointer, which shows that no second window was
    // made.
    QCOMPARE(load_ui(QDir(HERE()).filePath("main.ui"), &window), &window);
    check_contract(&window);
    // The file's own top level went onto the existing window.
    QVERIFY(window.windowTitle().contains("Velmora"));
    // Must come before the next line, which dereferences the central widget; a failure here leaves
    // the test.
    QVERIFY(window.centralWidget() != nullptr);
    QVERIFY(window.centralWidget()->isAncestorOf(window.findChild<PageLabel*>("page_label")));
  }

  void fixed_captions_and_items() {
    QMainWindow window;
    load_ui(QDir(HERE()).filePath("main.ui"), &window);
    const auto text = [&](const char* name) {
      return window.findChild<QAbstractButton*>(name)->text();
    };
    QCOMPARE(text("btn_lib"), QStringLiteral("…"));
    QCOMPARE(text("btn_slots"), QStringLiteral("↻"));
    QCOMPARE(text("btn_check"), QStringLiteral("Provjeri token / nađi certifikate"));
    // This label is not in kContract, so it is looked for by its caption among all labels instead
    // of by name.
    bool slot_label = false;
    for (auto* label : window.findChildren<QLabel*>())
      slot_label |= label->text() == QStringLiteral("Slot / token");
    QVERIFY(slot_label);

    auto* preset = window.findChild<QComboBox*>("cmb_preset");
    QCOMPARE(preset->count(), 3);
    QCOMPARE(preset->itemText(0),
             QStringLiteral("SafeNet Authentication Client (CoreIT / Pošta CG)"));
    QCOMPARE(preset->itemText(1), QStringLiteral("SCInterface middleware (MUP — lična karta)"));
    QCOMPARE(preset->itemText(2), QStringLiteral("Drugo / ručno (Browse...)"));
    QCOMPARE(preset->currentIndex(), 0);
    QCOMPARE(window.findChild<QComboBox*>("cmb_level")->count(), 4);
    QCOMPARE(window.findChild<QComboBox*>("cmb_slot")->count(), 0);
    QCOMPARE(window.findChild<QComboBox*>("cmb_cert")->count(), 0);
    // The page box's line edit is reachable for its Return key.
    QVERIFY(window.findChild<QSpinBox*>("spin_goto")->findChild<QLineEdit*>() != nullptr);
    // The page image must start at the widget's top-left corner.
    QCOMPARE(window.findChild<PageLabel*>("page_label")->alignment(), Qt::AlignTop | Qt::AlignLeft);
  }

  void key_source_buttons_are_exclusive() {
    QMainWindow window;
    load_ui(QDir(HERE()).filePath("main.ui"), &window);
    auto* p11 = window.findChild<QRadioButton*>("rb_p11");
    auto* p12 = window.findChild<QRadioButton*>("rb_p12");
    // Checking rb_p12 first and rb_p11 second makes the second step a real change, whichever
    // button the file has checked at the start.
    p12->setChecked(true);
    QVERIFY(!p11->isChecked());
    p11->setChecked(true);
    QVERIFY(!p12->isChecked());
  }

  void file_without_optional_labels_and_with_an_extra_control() {
    QString ui = without_widget(without_widget(main_ui_text(), "label_2"), "label_3");
    // without_widget says nothing when its pattern does not match, so the removal is confirmed
    // before the result is used.
    QVERIFY(!ui.contains("label_2") && !ui.contains("label_3"));
    const QString anchor = QStringLiteral(R"(<widget class="QPushButton" name="btn_sign">)");
    QVERIFY(ui.contains(anchor));
    // The new check box takes over the layout item that held btn_sign, closes it and opens
    // another, in which the anchor then follows. Each item thus still holds one widget.
    ui.replace(anchor, QStringLiteral(R"(<widget class="QCheckBox" name="chk_extra">
            <property name="text"><string>Kontrola van ugovora</string></property>
           </widget>
          </item>
          <item>
           )") + anchor);
    QTemporaryDir dir;
    const QString path = write_file(dir, "main.ui", ui);
    QMainWindow window;
    QCOMPARE(load_ui(path, &window), &window);
    check_contract(&window);
    QVERIFY(window.findChild<QWidget*>("label_2") == nullptr);
    QVERIFY(window.findChild<QWidget*>("label_3") == nullptr);
    auto* extra = window.findChild<QAbstractButton*>("chk_extra");
    QVERIFY(extra != nullptr);
    // isVisible() is true only when the ancestors are shown too, so the window has to be shown
    // before the check.
    window.show();
    QVERIFY(extra->isVisible());
  }

  void without_base_instance_a_new_widget_is_made() {
    QWidget* made = load_ui(QDir(HERE()).filePath("main.ui"), nullptr);
    QVERIFY(made != nullptr);
    QVERIFY(made->inherits("QMainWindow"));
    QVERIFY(made->findChild<PageLabel*>("page_label") != nullptr);
    // Loaded without a base instance, the widget has no owner but this test; deleting it takes its
    // children along.
    delete made;
  }

  void relative_resources_resolve_beside_the_file() {
    QTemporaryDir dir;
    QImage dot(8, 8, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QVERIFY(dot.save(dir.filePath("dot.png")));
    const QString path =
        write_file(dir, "form.ui", QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="layout">
   <item>
    <widget class="QLabel" name="lbl_dot">
     <property name="pixmap"><pixmap>dot.png</pixmap></property>
    </widget>
   </item>
   <item>
    <widget class="PageLabel" name="page_label"/>
   </item>
  </layout>
 </widget>
 <customwidgets>
  <customwidget><class>PageLabel</class><extends>QLabel</extends><header>widgets</header></customwidget>
 </customwidgets>
</ui>)"));
    // The image is named by a bare file name. If the working directory were the form's own folder,
    // the pixmap would load even without being resolved beside the file, and the test would prove
    // nothing.
    QVERIFY(QDir::current() != QDir(dir.path()));
    QWidget base;
    QCOMPARE(load_ui(path, &base), &base);
    // The form's root is applied to the existing widget, which therefore takes over the root's
    // name.
    QCOMPARE(base.objectName(), QStringLiteral("Form"));
    auto* label = base.findChild<QLabel*>("lbl_dot");
    QVERIFY(label != nullptr);
    QVERIFY(!label->pixmap().isNull());
    // The size matches the 8 x 8 image saved above, so the pixmap really comes from that file.
    QCOMPARE(label->pixmap().size(), QSize(8, 8));
    QVERIFY(base.findChild<PageLabel*>("page_label") != nullptr);
  }

  void missing_file_builds_nothing() {
    QWidget base;
    // The result is null and not the base instance, so a caller can tell a failed load from a good
    // one; the base must also be left without children.
    QCOMPARE(load_ui(QDir(HERE()).filePath("nema-ga.ui"), &base), nullptr);
    QVERIFY(base.children().isEmpty());
  }
};

VELMORA_QTEST_MAIN(TestUiLoader)
#include "test_ui_loader.moc"
