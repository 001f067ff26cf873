// The form builder against QUiLoader: main.ui, about.ui and small forms of the constructs they
// do not use are loaded both ways into fresh instances, shown at the same size, and the whole
// trees compared, object by object and property by property; files that are broken or hostile
// build nothing.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <functional>
#include <memory>

#include "base/form_builder.h"
#include "base/resources.h"
#include "base/ui_loader.h"
#include "base/widgets.h"
#include "support/isolated_env.h"

namespace {

// Both loaders get this one table, so a difference between their trees cannot come from different
// constructors. It is built on the first call and lives until the program ends.
const WidgetFactories& custom_widgets() {
  static const WidgetFactories factories = {
      {QStringLiteral("PageLabel"), [](QWidget* p) { return new PageLabel(p); }}};
  return factories;
}

// A fresh base instance of the class the form's top level names, as the program makes one.
std::unique_ptr<QWidget> base_for(const QString& ui_text) {
  // The whole text is searched, not just the top element, and QMainWindow is tried first. The
  // closing quote is part of the pattern: a form holding a QDialogButtonBox does not match
  // class="QDialog" and gets a plain QWidget, as does empty text.
  if (ui_text.contains(QStringLiteral("class=\"QMainWindow\"")))
    return std::make_unique<QMainWindow>();
  if (ui_text.contains(QStringLiteral("class=\"QDialog\""))) return std::make_unique<QDialog>();
  return std::make_unique<QWidget>();
}

// A file that cannot be opened reads as an empty string, the same as an empty file; tests that
// depend on the content check for it themselves.
QString read_text(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The reference side of each comparison. It has the same signature as by_form_builder, so
// shown_tree can take either, and gives null when the file cannot be opened.
QWidget* by_uiloader(const QString& path, QWidget* base) {
  _UiLoader loader(base, custom_widgets());
  // Relative names in a form, such as dot.png, are looked up from here. build_form is handed the
  // same folder, so both sides find the same pictures.
  loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? loader.load(&f) : nullptr;
}

// The base is passed on as it is: with an instance the form is built into it, with null the
// builder makes the top level itself and the caller owns the result.
QWidget* by_form_builder(const QString& path, QWidget* base) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly)
             ? build_form(f, QFileInfo(path).absoluteDir(), base, custom_widgets())
             : nullptr;
}

// A value as text: images by their pixels' size, objects by name, the rest as QDebug has it.
QString value_text(const QVariant& v) {
  // The two trees hold separate icon objects, so only what must agree between them is written:
  // whether there is an icon and which sizes it offers. An icon with one 8 × 8 picture reads
  // "QIcon 8x8". Its pixels are not compared.
  if (v.metaType() == QMetaType::fromType<QIcon>()) {
    const QIcon icon = v.value<QIcon>();
    QString out = icon.isNull() ? QStringLiteral("QIcon(null)") : QStringLiteral("QIcon");
    for (const QSize& s : icon.availableSizes())
      out += QStringLiteral(" %1x%2").arg(s.width()).arg(s.height());
    return out;
  }
  if (v.metaType() == QMetaType::fromType<QPixmap>()) {
    const QPixmap p = v.value<QPixmap>();
    return QStringLiteral("QPixmap %1x%2").arg(p.width()).arg(p.height());
  }
  // A pointer would print as an address, which differs between two trees even when they are equal.
  // Class and object name stand in for it, as in QLineEdit#ed_name, for a property of whatever
  // pointer type derived from QObject.
  if (v.metaType().flags() & QMetaType::PointerToQObject) {
    const QObject* o = v.value<QObject*>();
    return o ? QString::fromUtf8(o->metaObject()->className()) + u'#' + o->objectName()
             : QStringLiteral("null");
  }
  QString out;
  // QVariant's debug text carries the type along with the value, so an int 1 and a bool true come
  // out as different lines.
  QDebug(&out).nospace() << v;
  return out;
}

// The class is the one the object really has, not the one the form names: a promoted class built
// as its base shows as QLabel#fancy. A dash stands for no object, such as a label without a buddy.
QString name_of(const QObject* o) {
  return o == nullptr ? QStringLiteral("-")
                      : QString::fromUtf8(o->metaObject()->className()) + u'#' + o->objectName();
}

// Properties that depend on which window the platform activated, not on the form.
bool ignored(const QObject* o, const char* property) {
  static const QByteArrayList kIgnored = {"isActiveWindow", "focus"};
  // contains() turns the plain C string into a QByteArray first, so the names are compared by
  // their text and not by pointer.
  if (kIgnored.contains(property)) return true;
  // Where a window lies on the screen is the platform's choice; its size is compared.
  static const QByteArrayList kPlace = {"pos",           "x", "y", "geometry", "frameGeometry",
                                        "normalGeometry"};
  const auto* w = qobject_cast<const QWidget*>(o);
  // Only top-level windows are excused. A child's position is set by its layout and stays in the
  // comparison, and a window's size is still read through its own size property.
  return w != nullptr && w->isWindow() && kPlace.contains(property);
}

void describe_properties(const QObject* o, const QString& path, QStringList& out) {
  // The loop starts at property 0, so the properties inherited from QObject and QWidget are
  // written along with those of the class itself. Their order is fixed by the class, which keeps
  // the lines of two equal trees side by side.
  const QMetaObject* meta = o->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    if (!p.isReadable() || ignored(o, p.name())) continue;
    out << path + u'.' + QString::fromUtf8(p.name()) + u'=' + value_text(p.read(o));
  }
  // Properties the file adds (stdset="0"); QUiLoader's own bookkeeping starts with "_q_".
  for (const QByteArray& name : o->dynamicPropertyNames())
    if (!name.startsWith("_q_"))
      out << path + QStringLiteral(".dynamic ") + QString::fromUtf8(name) + u'=' +
                 value_text(o->property(name.constData()));
}

// Gives one short text for whatever a layout item holds. Widgets and layouts are described in full
// elsewhere in the walk, so here their name is enough to show which one sits in this place.
QString item_text(QLayoutItem* item) {
  if (item->widget() != nullptr) return QStringLiteral("widget ") + name_of(item->widget());
  if (item->layout() != nullptr) return QStringLiteral("layout ") + name_of(item->layout());
  // A spacer is not a QObject: it has no name or properties and the walk over children does not
  // meet it. Its size hint, policy and geometry are therefore written here, or a wrong spacer
  // would go unnoticed.
  if (QSpacerItem* s = item->spacerItem())
    return QStringLiteral("spacer %1 %2 %3")
        .arg(value_text(s->sizeHint()), value_text(QVariant::fromValue(s->sizePolicy())),
             value_text(s->geometry()));
  return QStringLiteral("item");
}

// Writes what a layout keeps outside its properties: first its own geometry and spacing, then one
// line for each item, then the rows and columns of a grid. At most one of the three casts below
// succeeds; for another kind of layout the common part of each line is all there is.
void describe_layout(QLayout* layout, const QString& path, QStringList& out) {
  out << path + QStringLiteral(" geometry=") + value_text(layout->geometry()) +
             QStringLiteral(" spacing=") + QString::number(layout->spacing());
  auto* box = qobject_cast<QBoxLayout*>(layout);
  auto* grid = qobject_cast<QGridLayout*>(layout);
  auto* form = qobject_cast<QFormLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    QString line = path + QStringLiteral(" item %1: ").arg(i) + item_text(item) +
                   QStringLiteral(" align=") + value_text(QVariant::fromValue(item->alignment()));
    // Stretch belongs to the box layout and not to the item. With stretch="0,1,0" the three lines
    // end in stretch=0, stretch=1 and stretch=0.
    if (box != nullptr) line += QStringLiteral(" stretch=%1").arg(box->stretch(i));
    if (grid != nullptr) {
      int r = 0, c = 0, rs = 0, cs = 0;
      // The call fills all four numbers from the item's index. A button in row 0, column 0 with
      // colspan 2 reads "cell=0,0 span=1,2".
      grid->getItemPosition(i, &r, &c, &rs, &cs);
      line += QStringLiteral(" cell=%1,%2 span=%3,%4").arg(r).arg(c).arg(rs).arg(cs);
    }
    if (form != nullptr) {
      int r = 0;
      QFormLayout::ItemRole role{};
      // The role is written as its number: 0 for a label, 1 for a field and 2 for an item across
      // the whole row.
      form->getItemPosition(i, &r, &role);
      line += QStringLiteral(" row=%1 role=%2").arg(r).arg(role);
    }
    out << line;
  }
  // Stretch and minimum size of rows and columns are neither properties nor part of an item, so
  // they need lines of their own. With columnstretch="1,2,0" and columnminimumwidth="40,0,0"
  // column 0 reads "stretch=1 minimum=40".
  if (grid != nullptr) {
    for (int r = 0; r < grid->rowCount(); ++r)
      out << path + QStringLiteral(" row %1 stretch=%2 minimum=%3")
                        .arg(r)
                        .arg(grid->rowStretch(r))
                        .arg(grid->rowMinimumHeight(r));
    for (int c = 0; c < grid->columnCount(); ++c)
      out << path + QStringLiteral(" column %1 stretch=%2 minimum=%3")
                        .arg(c)
                        .arg(grid->columnStretch(c))
                        .arg(grid->columnMinimumWidth(c));
  }
}

// What item widgets, combo boxes and page containers hold beyond their properties.
void describe_contents(QWidget* w, const QString& path, QStringList& out) {
  // The casts from here on are separate checks, not a chain of alternatives, since the last lines,
  // actions and tab order, are written for every widget. The properties of a combo box show the
  // current entry at most, so each entry is written here with its icon.
  if (auto* combo = qobject_cast<QComboBox*>(w))
    for (int i = 0; i < combo->count(); ++i)
      out << path + QStringLiteral(" combo item %1: ").arg(i) + combo->itemText(i) + u' ' +
                 value_text(combo->itemIcon(i));
  // Title and tool tip belong to the tab, not to the page. The page's name on the same line shows
  // when two pages have traded places.
  if (auto* tabs = qobject_cast<QTabWidget*>(w))
    for (int i = 0; i < tabs->count(); ++i)
      out << path + QStringLiteral(" tab %1: ").arg(i) + tabs->tabText(i) + u' ' +
                 tabs->tabToolTip(i) + u' ' + name_of(tabs->widget(i));
  if (auto* box = qobject_cast<QToolBox*>(w))
    for (int i = 0; i < box->count(); ++i)
      out << path + QStringLiteral(" toolbox item %1: ").arg(i) + box->itemText(i);
  if (auto* list = qobject_cast<QListWidget*>(w))
    for (int i = 0; i < list->count(); ++i)
      out << path + QStringLiteral(" list item %1: ").arg(i) + list->item(i)->text() + u' ' +
                 list->item(i)->toolTip() + u' ' + value_text(list->item(i)->checkState());
  if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    for (int c = 0; c < tree->columnCount(); ++c)
      out << path + QStringLiteral(" tree header %1: ").arg(c) + tree->headerItem()->text(c);
    // The iterator goes depth first, a parent before its children, and the child count keeps the
    // nesting visible in a flat list. Only the first two columns are written, and a missing one
    // reads as empty: a root with one child gives "korijen|1 children=1", then "list| children=0".
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      out << path + QStringLiteral(" tree item: ") + (*it)->text(0) + u'|' + (*it)->text(1) +
                 QStringLiteral(" children=%1").arg((*it)->childCount());
  }
  // Headers and cells nobody filled have no item and are null, so they are passed over. A table of
  // two rows and two columns with one filled cell writes the single line "table cell 1,1: b2".
  if (auto* table = qobject_cast<QTableWidget*>(w)) {
    for (int c = 0; c < table->columnCount(); ++c)
      if (auto* h = table->horizontalHeaderItem(c))
        out << path + QStringLiteral(" table column %1: ").arg(c) + h->text();
    for (int r = 0; r < table->rowCount(); ++r)
      for (int c = 0; c < table->columnCount(); ++c)
        if (auto* item = table->item(r, c))
          out << path + QStringLiteral(" table cell %1,%2: ").arg(r).arg(c) + item->text();
  }
  if (auto* label = qobject_cast<QLabel*>(w))
    out << path + QStringLiteral(" buddy=") + name_of(label->buddy());
  // Buttons name their group, so a button that was left out of it shows up here even when the
  // group itself exists.
  if (auto* button = qobject_cast<QAbstractButton*>(w))
    out << path + QStringLiteral(" group=") + name_of(button->group());
  QStringList actions;
  // A separator has no text to compare, so it is written as a bar. A menu with two entries and a
  // separator between them reads "Otvori/act_open,|,Izlaz/act_quit".
  for (QAction* a : w->actions())
    actions << (a->isSeparator() ? QStringLiteral("|") : a->text() + u'/' + a->objectName());
  out << path + QStringLiteral(" actions=") + actions.join(u',');
  // Tab order is not a property either. The focus chain is a ring, so the last widget has a
  // neighbour too, and a single misplaced widget changes several of these lines.
  out << path + QStringLiteral(" next in tab order=") + name_of(w->nextInFocusChain());
}

// The widgets, layouts, actions and button groups under `o`, in order, with everything a user
// sees of them. Other helper objects (QUiLoader leaves one of its own) are not the form.
void describe(QObject* o, const QString& path, QStringList& out) {
  // An object's own lines come before those of its children, so the first difference in a report
  // is the outermost one. The two casts add what properties do not show; a button group or an
  // action has nothing beyond its properties.
  describe_properties(o, path, out);
  if (auto* w = qobject_cast<QWidget*>(o)) describe_contents(w, path, out);
  if (auto* l = qobject_cast<QLayout*>(o)) describe_layout(l, path, out);
  int index = 0;
  for (QObject* child : o->children()) {
    // Skipped objects do not advance the index, so a helper that only one loader leaves behind
    // does not renumber the children after it and make every later path differ.
    if (!child->isWidgetType() && qobject_cast<QLayout*>(child) == nullptr &&
        qobject_cast<QAction*>(child) == nullptr && qobject_cast<QButtonGroup*>(child) == nullptr)
      continue;
    // The index keeps apart children without a name or with the same name, and it makes their
    // order part of the comparison.
    describe(child, path + QStringLiteral("/%1:").arg(index++) + name_of(child), out);
  }
}

// Loads the form with `load` into a fresh instance, shows it at `size` and describes the tree.
QStringList shown_tree(const QString& path, const QSize& size,
                       const std::function<QWidget*(const QString&, QWidget*)>& load) {
  std::unique_ptr<QWidget> base = base_for(read_text(path));
  // Success means the loader returned the very instance it was given; null or another widget
  // counts as failure. The single line returned could be the same for both loaders, and
  // compare_trees then rejects it for being too short.
  if (load(path, base.get()) != base.get()) return {QStringLiteral("not loaded")};
  base->resize(size);
  base->show();
  if (!QTest::qWaitForWindowExposed(base.get())) return {QStringLiteral("not shown")};
  // The size may reach the window a little after it is shown. Geometry read before that would
  // compare two moments instead of two forms.
  if (!QTest::qWaitFor([&] { return base->size() == size; }))
    return {QStringLiteral("not resized")};
  // Layout requests posted while showing are carried out before the tree is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QStringList out;
  // The base has taken the form's object name by now, so the paths start with it, as in
  // QWidget#Form.
  describe(base.get(), name_of(base.get()), out);
  return out;
}

// Fails the running test with the first lines where the two trees differ.
void compare_trees(const QString& path, const QSize& size) {
  // The trees are made one after the other and only their text is kept: the first window is gone
  // before the second is built, so the two do not compete for focus or space.
  const QStringList expected = shown_tree(path, size, by_uiloader);
  const QStringList actual = shown_tree(path, size, by_form_builder);
  QStringList differences;
  // Lines are matched by position, up to the length of the longer list. One extra or missing line
  // shifts all that follow, so after the first pair the rest of the report may be mere
  // consequences of it.
  for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const QString e = i < expected.size() ? expected.at(i) : QStringLiteral("(nothing)");
    const QString a = i < actual.size() ? actual.at(i) : QStringLiteral("(nothing)");
    // Each difference adds two strings, so the limit of 12 stops the report after six pairs.
    if (e != a && differences.size() < 12)
      differences << QStringLiteral("QUiLoader:    ") + e << QStringLiteral("form builder: ") + a;
  }
  // A failing QVERIFY2 returns from this function only. The test that called it goes on, already
  // recorded as failed.
  QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
  // Both trees are the whole form, not two empty lists.
  QVERIFY2(expected.size() > 50, qPrintable(expected.join(u'\n')));
}

// Wraps the top-level widget in a complete form, with the extra sections following it as its
// siblings under the root element. The name is fixed, so a second form in the same folder replaces
// the first. If the file cannot be written the path is still returned, and loading it fails.
QString write_form(const QTemporaryDir& dir, const QString& body, const QString& extra = {}) {
  const QString path = dir.filePath(QStringLiteral("form.ui"));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
                            "<class>Form</class>\n") +
             body + extra + QStringLiteral("\n</ui>\n"))
                .toUtf8());
  return path;
}

// Small forms of what main.ui and about.ui do not use, each with one fact the form builder's
// tree must show on top of being the same as QUiLoader's.
struct Snippet {
  // Names the data row in the test output. One test also finds its snippet by the start of this
  // text.
  const char* name;
  // The whole top-level widget element in UTF-8; write_form adds the XML header and the root
  // around it.
  const char* body;
  const char* extra;  // customwidgets, buttongroups, connections, tabstops
  // Called with the root the form builder made, after the comparison and on an instance that has
  // not been shown. It covers what equality alone would not prove: two loaders that both ignored a
  // setting would give equal trees.
  std::function<bool(QWidget* root)> fact;
};

const std::vector<Snippet>& snippets() {
  // Built on the first call and kept, so the test can take a row by its index and hold a reference
  // to it. The row for the main window must keep a name that starts with "main window", because
  // the test without a base instance looks it up that way.
  static const std::vector<Snippet> table = {
      {"grid with spans, stretches and a spacer",
       R"(<widget class="QWidget" name="Form">
  <layout class="QGridLayout" name="grid" rowstretch="0,1" columnstretch="1,2,0"
          columnminimumwidth="40,0,0">
   <property name="horizontalSpacing"><number>11</number></property>
   <item row="0" column="0" colspan="2"><widget class="QPushButton" name="wide"><property name="text"><string>Široko</string></property></widget></item>
   <item row="0" column="2" rowspan="2"><widget class="QPlainTextEdit" name="tall"/></item>
   <item row="1" column="0" alignment="Qt::AlignRight|Qt::AlignTop"><widget class="QLabel" name="corner"><property name="text"><string>ć</string></property></widget></item>
   <item row="1" column="1"><spacer name="gap"><property name="orientation"><enum>Qt::Vertical</enum></property><property name="sizeType"><enum>QSizePolicy::Fixed</enum></property><property name="sizeHint" stdset="0"><size><width>5</width><height>30</height></size></property></spacer></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // The wide button spans two columns, the second number of columnstretch="1,2,0" lands on
         // column 1, and the horizontal spacing is the 11 the form sets.
         auto* grid = root->findChild<QGridLayout*>("grid");
         int r = 0, c = 0, rs = 0, cs = 0;
         // The grid looks an item up by index and not by widget, so indexOf comes first.
         grid->getItemPosition(grid->indexOf(root->findChild<QWidget*>("wide")), &r, &c, &rs, &cs);
         return cs == 2 && grid->columnStretch(1) == 2 && grid->horizontalSpacing() == 11;
       }},
      {"tab widget with titles and the current page",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QTabWidget" name="tabs">
    <property name="currentIndex"><number>1</number></property>
    <widget class="QWidget" name="first"><attribute name="title"><string>Prva</string></attribute>
     <layout class="QVBoxLayout" name="first_layout"><item><widget class="QLineEdit" name="ed_first"/></item></layout></widget>
    <widget class="QWidget" name="second"><attribute name="title"><string>Druga</string></attribute><attribute name="toolTip"><string>Savjet</string></attribute>
     <layout class="QFormLayout" name="second_layout"><item row="0" column="0"><widget class="QLabel" name="lbl_second"><property name="text"><string>Polje:</string></property></widget></item><item row="0" column="1"><widget class="QSpinBox" name="spin_second"/></item></layout></widget>
    <widget class="QWidget" name="untitled"/>
   </widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // The form sets currentIndex to 1 before its pages are listed, and a tab widget without
         // pages ignores such an index; it holds here only if it is applied once the pages exist.
         // The third page has no title and must get "Page".
         auto* tabs = root->findChild<QTabWidget*>("tabs");
         return tabs->count() == 3 && tabs->currentIndex() == 1 && tabs->tabText(1) == "Druga" &&
                tabs->tabToolTip(1) == "Savjet" && tabs->tabText(2) == "Page";
       }},
      {"enums, sets and Designer's line",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QLabel" name="right"><property name="text"><string>desno</string></property><property name="alignment"><set>Qt::AlignRight|Qt::AlignVCenter</set></property><property name="frameShape"><enum>QFrame::StyledPanel</enum></property><property name="frameShadow"><enum>QFrame::Raised</enum></property><property name="textInteractionFlags"><set>Qt::TextSelectableByMouse|Qt::LinksAccessibleByMouse</set></property></widget></item>
   <item><widget class="Line" name="rule"><property name="orientation"><enum>Qt::Horizontal</enum></property></widget></item>
   <item><widget class="QSlider" name="slider"><property name="orientation"><enum>Qt::Horizontal</enum></property><property name="maximum"><number>40</number></property><property name="value"><number>12</number></property></widget></item>
   <item><widget class="QLineEdit" name="secret"><property name="echoMode"><enum>QLineEdit::PasswordEchoOnEdit</enum></property><property name="alignment"><set>Qt::AlignCenter</set></property></widget></item>
   <item><widget class="QDialogButtonBox" name="buttons"><property name="standardButtons"><set>QDialogButtonBox::Cancel|QDialogButtonBox::Ok</set></property></widget></item>
   <item><widget class="QLabel" name="bad_key"><property name="noSuchProperty"><enum>Qt::Vertical</enum></property><property name="noSuchSet"><set>Qt::AlignLeft</set></property><property name="text"><string>dalje</string></property></widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // "Line" is no Qt class but Designer's name for a QFrame, which must come out as a sunken
         // horizontal rule. The bad_key label sets two properties that do not exist before its
         // text, so the text shows that loading went on after them.
         auto* right = root->findChild<QLabel*>("right");
         auto* rule = root->findChild<QFrame*>("rule");
         return right->alignment() == (Qt::AlignRight | Qt::AlignVCenter) &&
                right->frameShape() == QFrame::StyledPanel && rule->frameShape() == QFrame::HLine &&
                rule->frameShadow() == QFrame::Sunken &&
                root->findChild<QLabel*>("bad_key")->text() == "dalje";
       }},
      {"promoted, unknown and custom classes",
       R"(<widget class="QWidget" name="Form">
  <layout class="QHBoxLayout" name="outer">
   <item><widget class="PageLabel" name="page"><property name="text"><string>strana</string></property></widget></item>
   <item><widget class="FancyLabel" name="fancy"><property name="text"><string>ukrašeno</string></property></widget></item>
   <item><widget class="QNoSuchWidget" name="ghost"><widget class="QLabel" name="ghost_child"/></widget></item>
   <item><widget class="QCheckBox" name="after"><property name="text"><string>poslije</string></property></widget></item>
  </layout>
 </widget>)",
       R"(<customwidgets>
  <customwidget><class>PageLabel</class><extends>QLabel</extends><header>widgets</header></customwidget>
  <customwidget><class>FancyLabel</class><extends>QLabel</extends><header>fancy.h</header></customwidget>
 </customwidgets>)",
       [](QWidget* root) {
         // Four cases side by side: PageLabel has a factory; FancyLabel has none and falls back to
         // the QLabel it extends; QNoSuchWidget is neither known nor declared and vanishes with
         // its child; the check box behind it must still be there.
         return root->findChild<PageLabel*>("page") != nullptr &&
                QByteArray(root->findChild<QWidget*>("fancy")->metaObject()->className()) ==
                    "QLabel" &&
                root->findChild<QWidget*>("ghost") == nullptr &&
                root->findChild<QWidget*>("ghost_child") == nullptr &&
                root->findChild<QCheckBox*>("after") != nullptr;
       }},
      {"form layout roles, buddies and layout widgets",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer" stretch="0,1,0">
   <property name="spacing"><number>3</number></property>
   <property name="margin"><number>5</number></property>
   <item><widget class="QGroupBox" name="group"><property name="title"><string>Grupa</string></property><property name="checkable"><bool>true</bool></property>
    <layout class="QFormLayout" name="form"><property name="labelAlignment"><set>Qt::AlignRight|Qt::AlignVCenter</set></property><property name="fieldGrowthPolicy"><enum>QFormLayout::AllNonFixedFieldsGrow</enum></property>
     <item row="0" column="0"><widget class="QLabel" name="lbl_name"><property name="text"><string>&amp;Ime:</string></property><property name="buddy"><cstring>ed_name</cstring></property></widget></item>
     <item row="0" column="1"><widget class="QLineEdit" name="ed_name"/></item>
     <item row="1" column="0" colspan="2"><widget class="QCheckBox" name="chk_all"><property name="text"><string>Cijeli red</string></property></widget></item>
     <item row="2" column="1"><layout class="QHBoxLayout" name="pair"><item><widget class="QPushButton" name="btn_a"/></item><item><widget class="QPushButton" name="btn_b"/></item></layout></item>
    </layout></widget></item>
   <item><widget class="QWidget" name="holder"><layout class="QHBoxLayout" name="holder_layout"><property name="leftMargin"><number>7</number></property><item><widget class="QLabel" name="in_holder"/></item></layout></widget></item>
   <item><widget class="QWidget" name="native_holder" native="true"><layout class="QHBoxLayout" name="native_layout"><item><widget class="QLabel" name="in_native"/></item></layout></widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // Three rules for margins. The single margin of 5 goes to all four sides of the outer
         // layout. A plain holder widget gets 0 on the sides the form does not set, hence 7, 0, 0,
         // 0. A holder marked native keeps margins other than zero although the form sets none.
         const QMargins holder = root->findChild<QLayout*>("holder_layout")->contentsMargins();
         return root->findChild<QLabel*>("lbl_name")->buddy() ==
                    root->findChild<QWidget*>("ed_name") &&
                holder == QMargins(7, 0, 0, 0) &&
                root->findChild<QLayout*>("native_layout")->contentsMargins() != QMargins() &&
                root->findChild<QLayout*>("outer")->contentsMargins() == QMargins(5, 5, 5, 5);
       }},
      {"main window with menus, actions, tool bar and status bar",
       R"(<widget class="QMainWindow" name="Form">
  <property name="geometry"><rect><x>0</x><y>0</y><width>500</width><height>300</height></rect></property>
  <property name="windowTitle"><string>Prozor</string></property>
  <widget class="QWidget" name="central"><layout class="QVBoxLayout" name="central_layout"><item><widget class="QTextBrowser" name="browser"><property name="openExternalLinks"><bool>true</bool></property></widget></item></layout></widget>
  <widget class="QMenuBar" name="menubar"><widget class="QMenu" name="menu_file"><property name="title"><string>&amp;Fajl</string></property><addaction name="act_open"/><addaction name="separator"/><addaction name="act_quit"/></widget><addaction name="menu_file"/></widget>
  <widget class="QToolBar" name="tools"><attribute name="toolBarArea"><enum>LeftToolBarArea</enum></attribute><attribute name="toolBarBreak"><bool>false</bool></attribute><addaction name="act_open"/></widget>
  <widget class="QStatusBar" name="status"/>
  <action name="act_open"><property name="text"><string>Otvori</string></property><property name="shortcut"><string>Ctrl+O</string></property><property name="checkable"><bool>true</bool></property></action>
  <action name="act_quit"><property name="text"><string>Izlaz</string></property></action>
 </widget>)",
       "",
       [](QWidget* root) {
         // The menu and the tool bar name act_open before the form defines it, so actions must be
         // matched with their users after all are known. The menu has three actions because the
         // separator counts as one. The size is the form's own geometry, as this instance was
         // never resized.
         auto* window = qobject_cast<QMainWindow*>(root);
         auto* open = root->findChild<QAction*>("act_open");
         return window->centralWidget() == root->findChild<QWidget*>("central") &&
                window->menuBar() == root->findChild<QMenuBar*>("menubar") &&
                window->toolBarArea(root->findChild<QToolBar*>("tools")) == Qt::LeftToolBarArea &&
                open->shortcut() == QKeySequence(QStringLiteral("Ctrl+O")) &&
                root->findChild<QMenu*>("menu_file")->actions().size() == 3 &&
                window->size() == QSize(500, 300);
       }},
      {"containers, sizes, fonts, colours and cursors",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QSplitter" name="split"><property name="orientation"><enum>Qt::Horizontal</enum></property>
    <widget class="QStackedWidget" name="stack"><property name="currentIndex"><number>1</number></property><widget class="QWidget" name="page_a"/><widget class="QWidget" name="page_b"><layout class="QVBoxLayout" name="page_b_layout"><item><widget class="QLabel" name="on_b"><property name="text"><string>B</string></property></widget></item></layout></widget></widget>
    <widget class="QToolBox" name="toolbox"><widget class="QWidget" name="tb_one"><attribute name="label"><string>Jedan</string></attribute></widget><widget class="QWidget" name="tb_two"><attribute name="label"><string>Dva</string></attribute></widget></widget>
   </widget></item>
   <item><widget class="QPushButton" name="styled">
    <property name="enabled"><bool>false</bool></property>
    <property name="sizePolicy"><sizepolicy hsizetype="Preferred" vsizetype="Expanding"><horstretch>2</horstretch><verstretch>1</verstretch></sizepolicy></property>
    <property name="minimumSize"><size><width>80</width><height>30</height></size></property>
    <property name="maximumSize"><size><width>300</width><height>60</height></size></property>
    <property name="font"><font><pointsize>13</pointsize><italic>true</italic><underline>true</underline></font></property>
    <property name="cursor"><cursorShape>PointingHandCursor</cursorShape></property>
    <property name="toolTip"><string notr="true">nije za prevod</string></property>
    <property name="whatsThis"><string comment="objašnjenje">Šta je ovo</string></property>
    <property name="palette"><palette><active><colorrole role="ButtonText"><brush brushstyle="SolidPattern"><color alpha="255"><red>200</red><green>10</green><blue>20</blue></color></brush></colorrole></active><inactive/><disabled/></palette></property>
    <property name="text"><string>Stil</string></property>
   </widget></item>
   <item><widget class="QScrollArea" name="area"><property name="widgetResizable"><bool>true</bool></property><widget class="QWidget" name="area_contents"><property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>40</height></rect></property><layout class="QVBoxLayout" name="area_layout"><item><widget class="QProgressBar" name="progress"><property name="value"><number>42</number></property><property name="format"><string>%p posto</string></property></widget></item></layout></widget></widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // The stack's current page is again set ahead of its pages. The button is disabled, so
         // the colour is asked for the active group by name; the button's current colour group
         // would be another one.
         auto* styled = root->findChild<QPushButton*>("styled");
         return root->findChild<QStackedWidget*>("stack")->currentIndex() == 1 &&
                styled->sizePolicy().horizontalStretch() == 2 && styled->font().pointSize() == 13 &&
                styled->font().italic() && styled->cursor().shape() == Qt::PointingHandCursor &&
                styled->palette().color(QPalette::Active, QPalette::ButtonText) ==
                    QColor(200, 10, 20) &&
                root->findChild<QScrollArea*>("area")->widget() ==
                    root->findChild<QWidget*>("area_contents");
       }},
      {"item widgets, combo boxes and number inputs",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QComboBox" name="combo"><property name="currentIndex"><number>2</number></property><property name="editable"><bool>true</bool></property><item><property name="text"><string>nula</string></property></item><item><property name="text"><string>jedan</string></property></item><item><property name="text"><string>dva</string></property></item></widget></item>
   <item><widget class="QListWidget" name="list"><item><property name="text"><string>prvi</string></property><property name="checkState"><enum>Checked</enum></property></item><item><property name="text"><string>drugi</string></property><property name="toolTip"><string>savjet</string></property></item></widget></item>
   <item><widget class="QTreeWidget" name="tree"><column><property name="text"><string>Ime</string></property></column><column><property name="text"><string>Vrijednost</string></property></column><item><property name="text"><string>korijen</string></property><property name="text"><string>1</string></property><item><property name="text"><string>list</string></property></item></item></widget></item>
   <item><widget class="QTableWidget" name="table"><column><property name="text"><string>A</string></property></column><column><property name="text"><string>B</string></property></column><row/><row/><item row="1" column="1"><property name="text"><string>b2</string></property></item></widget></item>
   <item><widget class="QDoubleSpinBox" name="dspin"><property name="decimals"><number>3</number></property><property name="minimum"><double>-2.5</double></property><property name="maximum"><double>9.75</double></property><property name="value"><double>1.125</double></property><property name="suffix"><string> mm</string></property></widget></item>
   <item><widget class="QSpinBox" name="spin"><property name="minimum"><number>-5</number></property><property name="maximum"><number>5</number></property><property name="value"><number>-3</number></property></widget></item>
   <item><widget class="QRadioButton" name="rb_a"><property name="text"><string>A</string></property><attribute name="buttonGroup"><string notr="true">choice</string></attribute></widget></item>
   <item><widget class="QRadioButton" name="rb_b"><property name="text"><string>B</string></property><attribute name="buttonGroup"><string notr="true">choice</string></attribute></widget></item>
   <item><widget class="QCheckBox" name="tri"><property name="tristate"><bool>true</bool></property><property name="checkState" stdset="0"><enum>Qt::PartiallyChecked</enum></property></widget></item>
  </layout>
 </widget>)",
       R"(<buttongroups><buttongroup name="choice"><property name="exclusive"><bool>false</bool></property></buttongroup></buttongroups>)",
       [](QWidget* root) {
         // The combo's index of 2 stands before its three entries and has to wait for them. In the
         // tree a repeated text property fills the next column, so the root's second text, "1",
         // belongs to column 1. Button groups are exclusive by default, so a group that is not
         // shows that its property was read from the extra section.
         auto* combo = root->findChild<QComboBox*>("combo");
         auto* tree = root->findChild<QTreeWidget*>("tree");
         auto* group = root->findChild<QRadioButton*>("rb_a")->group();
         return combo->count() == 3 && combo->currentIndex() == 2 &&
                tree->topLevelItem(0)->text(1) == "1" && tree->topLevelItem(0)->childCount() == 1 &&
                root->findChild<QTableWidget*>("table")->item(1, 1)->text() == "b2" &&
                group != nullptr && !group->exclusive() && group->buttons().size() == 2 &&
                root->findChild<QDoubleSpinBox*>("dspin")->value() == 1.125;
       }},
      {"connections and tab order",
       R"(<widget class="QWidget" name="Form">
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QLineEdit" name="first"/></item>
   <item><widget class="QLineEdit" name="second"/></item>
   <item><widget class="QCheckBox" name="toggle"><property name="text"><string>Uključi</string></property></widget></item>
   <item><widget class="QLineEdit" name="third"/></item>
  </layout>
 </widget>)",
       R"(<tabstops><tabstop>third</tabstop><tabstop>toggle</tabstop><tabstop>first</tabstop><tabstop>nobody</tabstop><tabstop>second</tabstop></tabstops>
 <connections>
  <connection><sender>toggle</sender><signal>toggled(bool)</signal><receiver>third</receiver><slot>setEnabled(bool)</slot></connection>
  <connection><sender>toggle</sender><signal>no_such_signal()</signal><receiver>third</receiver><slot>clear()</slot></connection>
 </connections>)",
       [](QWidget* root) {
         // The third field is enabled from the start, so it is the step back to unchecked, which
         // must disable it, that proves the connection. The form also connects a signal that does
         // not exist, which must not harm the working one.
         auto* toggle = root->findChild<QCheckBox*>("toggle");
         auto* third = root->findChild<QWidget*>("third");
         toggle->setChecked(true);
         const bool on = third->isEnabled();
         toggle->setChecked(false);
         // The tab stops run third, toggle, first, nobody, second. The toggle therefore follows
         // the third field, though it stands before it in the layout; the name without a widget is
         // passed over.
         return on && !third->isEnabled() && third->nextInFocusChain() == toggle;
       }},
      {"values of every kind",
       R"(<widget class="QWidget" name="Form">
  <property name="names" stdset="0"><stringlist><string>jedan</string><string>dva</string></stringlist></property>
  <property name="home" stdset="0"><url><string>https://example.org/potpis</string></url></property>
  <property name="letter" stdset="0"><char><unicode>269</unicode></char></property>
  <property name="day" stdset="0"><date><year>2026</year><month>12</month><day>18</day></date></property>
  <property name="moment" stdset="0"><datetime><hour>10</hour><minute>5</minute><second>7</second><year>2026</year><month>1</month><day>2</day></datetime></property>
  <property name="place" stdset="0"><locale language="Croatian" country="Croatia"/></property>
  <property name="shade" stdset="0"><color alpha="128"><red>1</red><green>2</green><blue>3</blue></color></property>
  <property name="paint" stdset="0"><brush brushstyle="Dense4Pattern"><color alpha="255"><red>9</red><green>8</green><blue>7</blue></color></brush></property>
  <property name="area" stdset="0"><rectf><x>0.5</x><y>1.5</y><width>2.25</width><height>3</height></rectf></property>
  <property name="spot" stdset="0"><pointf><x>0.25</x><y>4</y></pointf></property>
  <property name="extent" stdset="0"><sizef><width>1.5</width><height>2.5</height></sizef></property>
  <property name="big" stdset="0"><longLong>-9000000000</longLong></property>
  <property name="unsigned" stdset="0"><uInt>4000000000</uInt></property>
  <property name="bytes" stdset="0"><cstring>ascii</cstring></property>
  <property name="ratio" stdset="0"><double>0.125</double></property>
  <layout class="QVBoxLayout" name="outer">
   <item><widget class="QDateEdit" name="date_edit"><property name="date"><date><year>2025</year><month>6</month><day>30</day></date></property><property name="displayFormat"><string>dd.MM.yyyy.</string></property></widget></item>
   <item><widget class="QTimeEdit" name="time_edit"><property name="time"><time><hour>13</hour><minute>45</minute><second>0</second></time></property></widget></item>
   <item><widget class="QKeySequenceEdit" name="keys"><property name="keySequence"><string>Ctrl+Shift+P</string></property></widget></item>
   <item><widget class="QLabel" name="link"><property name="text"><string>veza</string></property><property name="locale"><locale language="English" country="UnitedKingdom"/></property></widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // The character 269 of the form is 0x10D in hexadecimal, the letter č. The values not
         // checked here, such as rectangles, points and large numbers, are dynamic properties, so
         // the tree comparison writes and compares them.
         return root->property("names").toStringList() == QStringList{"jedan", "dva"} &&
                root->property("letter").toChar() == QChar(0x10D) &&
                root->property("day").toDate() == QDate(2026, 12, 18) &&
                root->property("place").toLocale().territory() == QLocale::Croatia &&
                root->property("shade").value<QColor>().alpha() == 128 &&
                root->findChild<QDateEdit*>("date_edit")->date() == QDate(2025, 6, 30) &&
                root->findChild<QKeySequenceEdit*>("keys")->keySequence() ==
                    QKeySequence(QStringLiteral("Ctrl+Shift+P"));
       }},
      {"pixmaps and icons beside the file",
       R"(<widget class="QWidget" name="Form">
  <layout class="QHBoxLayout" name="outer">
   <item><widget class="QLabel" name="picture"><property name="pixmap"><pixmap>dot.png</pixmap></property></widget></item>
   <item><widget class="QPushButton" name="iconic"><property name="icon"><iconset><normaloff>dot.png</normaloff><normalon>dot.png</normalon></iconset></property><property name="iconSize"><size><width>8</width><height>8</height></size></property></widget></item>
   <item><widget class="QToolButton" name="old_icon"><property name="icon"><iconset>dot.png</iconset></property></widget></item>
  </layout>
 </widget>)",
       "",
       [](QWidget* root) {
         // The picture exists only in the form's own folder, so a label of 8 × 8 pixels shows the
         // name was looked up there and not in the program's working directory. Both ways of
         // writing an icon, with states and as a bare name, must give one.
         return root->findChild<QLabel*>("picture")->pixmap().size() == QSize(8, 8) &&
                !root->findChild<QPushButton*>("iconic")->icon().isNull() &&
                !root->findChild<QToolButton*>("old_icon")->icon().isNull();
       }},
  };
  return table;
}

// A temporary folder with an 8 × 8 picture, for forms that name one.
std::unique_ptr<QTemporaryDir> folder_with_picture() {
  // The folder is deleted together with the returned object, so the caller has to hold on to it
  // until the last form that names the picture has been loaded.
  auto dir = std::make_unique<QTemporaryDir>();
  QImage dot(8, 8, QImage::Format_RGB32);
  dot.fill(Qt::red);
  dot.save(dir->filePath(QStringLiteral("dot.png")));
  return dir;
}

}  // namespace

// Each slot ending in _data fills the rows for the slot of the same name without the ending. The
// class has no members: each test makes its own folders and windows, so a form left half built by
// one cannot reach another.
class TestFormBuilder : public QObject {
  Q_OBJECT

 private slots:
  void real_forms_match_quiloader_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // The same form is compared at two widths, because a wrong stretch, minimum or size policy may
    // only show when there is more or less space to share out.
    QTest::newRow("main.ui") << QStringLiteral("main.ui") << QSize(1200, 690);
    QTest::newRow("main.ui narrow") << QStringLiteral("main.ui") << QSize(1024, 700);
    QTest::newRow("about.ui") << QStringLiteral("about.ui") << QSize(560, 300);
  }
  void real_forms_match_quiloader() {
    QFETCH(QString, file);
    QFETCH(QSize, size);
    compare_trees(QDir(HERE()).filePath(file), size);
  }

  void snippets_match_quiloader_data() {
    // Only the index travels through the data table; the snippet itself, with its function, stays
    // in the static list.
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(snippets().size()); ++i)
      QTest::newRow(snippets()[i].name) << i;
  }
  void snippets_match_quiloader() {
    QFETCH(int, row);
    const Snippet& s = snippets()[row];
    // Made for each row, though only one snippet uses the picture. The variable must outlive both
    // the comparison and the loading further down.
    const auto dir = folder_with_picture();
    const QString path = write_form(*dir, QString::fromUtf8(s.body), QString::fromUtf8(s.extra));
    compare_trees(path, QSize(640, 480));
    // The windows of the comparison are gone by now, so the form is built once more. This one is
    // neither shown nor resized, and the facts see it as the builder left it.
    std::unique_ptr<QWidget> base = base_for(read_text(path));
    QCOMPARE(by_form_builder(path, base.get()), base.get());
    QCOMPARE(base->objectName(), QStringLiteral("Form"));
    QVERIFY(s.fact(base.get()));
  }

  void without_base_instance_a_new_top_level_is_made() {
    const auto dir = folder_with_picture();
    const auto main_window =
        std::find_if(snippets().begin(), snippets().end(),
                     [](const Snippet& s) { return QByteArray(s.name).startsWith("main window"); });
    QVERIFY(main_window != snippets().end());
    const QString path = write_form(*dir, QString::fromUtf8(main_window->body));
    // With no base to build into, the result has no parent and belongs to the caller, so it goes
    // straight into a unique_ptr.
    std::unique_ptr<QWidget> made(by_form_builder(path, nullptr));
    QVERIFY(made != nullptr);
    // The class now comes from the form alone, whereas in the other tests base_for had already
    // chosen it.
    QVERIFY(made->inherits("QMainWindow"));
    QCOMPARE(made->objectName(), QStringLiteral("Form"));
    QCOMPARE(made->windowTitle(), QStringLiteral("Prozor"));
    QVERIFY(made->findChild<QTextBrowser*>("browser") != nullptr);
  }

  void broken_files_build_nothing_data() {
    QTest::addColumn<QByteArray>("content");
    const QByteArray main_ui = read_text(QDir(HERE()).filePath("main.ui")).toUtf8();
    QTest::newRow("main.ui cut in half") << main_ui.left(main_ui.size() / 2);
    // Two bytes are taken off, not one: where a file ends in a line break, removing just that
    // would leave a complete form.
    QTest::newRow("main.ui without its last byte") << main_ui.chopped(2);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("%PDF-1.7 this is not a form");
    QTest::newRow("another root") << QByteArray(
        R"(<form><widget class="QWidget" name="x"/></form>)");
    QTest::newRow("no widget") << QByteArray(R"(<ui version="4.0"><class>X</class></ui>)");
    // The first root is a complete form, so the error comes only after a widget could have been
    // built. The builder must still return nothing and leave nothing behind.
    QTest::newRow("two roots") << QByteArray(
        R"(<ui><widget class="QWidget" name="a"/></ui><ui></ui>)");
    QByteArray deep = R"(<ui version="4.0"><widget class="QWidget" name="top">)";
    for (int i = 0; i < 5000; ++i) deep += R"(<widget class="QWidget" name="w">)";
    // A builder that calls itself for each nested widget would go 5000 calls deep here, so it has
    // to stop at a bound before the stack runs out.
    QTest::newRow("nested 5000 deep") << deep;
    // The filler is one comment of 9 × 1024 × 1024 = 9437184 bytes inside an otherwise complete
    // form, so its size is the only reason to refuse it.
    QTest::newRow("larger than any form")
        << QByteArray(R"(<ui version="4.0"><widget class="QWidget" name="top"><!--)") +
               QByteArray(9 * 1024 * 1024, 'x') + QByteArray("--></widget></ui>");
  }
  void broken_files_build_nothing() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.ui"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing writes out what is still buffered. The builder opens the file anew by its path and
    // would otherwise see only part of it.
    f.close();
    QMainWindow base;
    // A title set beforehand shows whether the builder touched the instance before it gave up,
    // which an empty title could not.
    base.setWindowTitle(QStringLiteral("prije"));
    // A main window may have children of its own from the start, so the list is compared with this
    // snapshot and not with an empty one.
    const QObjectList before = base.children();
    QCOMPARE(by_form_builder(path, &base), nullptr);
    QCOMPARE(base.children(), before);
    QCOMPARE(base.windowTitle(), QStringLiteral("prije"));
    QCOMPARE(base.objectName(), QString());
  }

  // An enum key the class does not have leaves the property as it was (QUiLoader of Qt 6.4
  // writes -1 into it); the next property is still applied.
  void unknown_enum_key_is_skipped() {
    QTemporaryDir dir;
    const QString path = write_form(dir, QStringLiteral(R"(<widget class="QLabel" name="Form">
  <property name="frameShape"><enum>QFrame::NoSuchShape</enum></property>
  <property name="alignment"><set>Qt::AlignNowhere</set></property>
  <property name="text"><string>dalje</string></property>
 </widget>)"));
    QLabel base;
    QCOMPARE(by_form_builder(path, &base), &base);
    // No frame, and left with vertical centring in the next check, are what a new QLabel starts
    // with, so both unknown keys left their property alone. The text set after them proves that
    // the builder did not stop there.
    QCOMPARE(base.frameShape(), QFrame::NoFrame);
    QCOMPARE(base.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(base.text(), QStringLiteral("dalje"));
  }

  // Qt cannot paint a widget of millions of pixels; a form asking for one is refused and what
  // was built of it removed.
  void form_larger_than_a_screen_is_refused() {
    QString ui = read_text(QDir(HERE()).filePath("main.ui"));
    const QString minimum = QStringLiteral("<width>0</width>\n                <height>44</height>");
    // The pattern includes the line break and the indentation of main.ui. If the form is laid out
    // anew, this line fails and says so; without it the replacement would silently do nothing and
    // the unchanged form would be tested.
    QVERIFY(ui.contains(minimum));
    // The largest int is still a valid number, so the form reads well and is refused for the size
    // it asks for, not for a value that cannot be parsed.
    ui.replace(minimum, QStringLiteral("<width>2147483647</width><height>44</height>"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main.ui"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ui.toUtf8());
    f.close();
    QMainWindow base;
    const QObjectList before = base.children();
    QCOMPARE(by_form_builder(path, &base), nullptr);
    QCOMPARE(base.children(), before);
    // The list of children is not enough for a main window, which also keeps its central widget in
    // a place of its own; that must be empty again as well.
    QVERIFY(base.centralWidget() == nullptr);
  }

  // main.ui with a few lines dropped or values replaced by junk, many times over (a fixed
  // sequence): each copy is built and shown, or refused leaving the instance as it was.
  void damaged_main_ui_builds_or_is_refused() {
    const QStringList lines = read_text(QDir(HERE()).filePath("main.ui")).split(u'\n');
    // The values cover the kinds of trouble a form can bring: a negative, a large number, both
    // ends of int, nothing at all, an unknown key, and a set that mixes keys of two enums.
    const QStringList junk = {QStringLiteral("-1"),
                              QStringLiteral("99999"),
                              QString(),
                              QStringLiteral("Qt::Foo"),
                              QStringLiteral("2147483647"),
                              QStringLiteral("-2147483648"),
                              QStringLiteral("QFrame::HLine|Qt::AlignLeft")};
    // The group is the text between two tags on one line, and it may be empty. In
    // <number>5</number> only the 5 is replaced and the tags stay whole, so the XML still parses.
    const QRegularExpression text_value(QStringLiteral(">([^<]*)<"));
    // Finds the first quoted value on a line, so in a line with several attributes only the first
    // can be changed.
    const QRegularExpression attribute_value(QStringLiteral("=\"([^\"]*)\""));
    // The fixed seed gives the same damage on each run as long as main.ui is the same, so a
    // failing copy can be made again from its round number.
    QRandomGenerator rng(20261218);
    QTemporaryDir dir;
    int built = 0;
    for (int round = 0; round < 150; ++round) {
      QStringList copy = lines;
      for (int k = 0; k < 4; ++k) {
        // The bound is the present number of lines, not that of main.ui, since earlier steps of
        // this round may have removed some.
        const int i = rng.bounded(int(copy.size()));
        const int how = rng.bounded(3);
        // Of the three equally likely kinds of damage, 0 drops the line, 1 replaces text between
        // tags and 2 an attribute's value. A line without a match stays as it is, so a copy may
        // carry fewer than four changes.
        if (how == 0) {
          copy.removeAt(i);
          continue;
        }
        const auto m = (how == 1 ? text_value : attribute_value).match(copy[i]);
        if (m.hasMatch())
          copy[i].replace(m.capturedStart(1), m.capturedLength(1),
                          junk[rng.bounded(int(junk.size()))]);
      }
      // The round is part of the name, so the path printed on failure tells which copy it was.
      const QString path = dir.filePath(QStringLiteral("copy%1.ui").arg(round));
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(copy.join(u'\n').toUtf8());
      f.close();
      // A new window for each copy, so that what one damaged form set cannot influence the next.
      QMainWindow base;
      const QObjectList before = base.children();
      if (by_form_builder(path, &base) == nullptr) {
        // A refused copy may have been built in part before the fault was met; all of that must be
        // gone again.
        QVERIFY2(base.children() == before, qPrintable(path));
        continue;
      }
      // The check after the loop wants more than 30 of the 150 copies built. Without it, a builder
      // that refused everything would pass.
      ++built;
      base.resize(800, 600);
      base.show();
      // Building is not enough: junk in sizes or policies may only do harm once the window is laid
      // out and displayed, so each built copy has to get that far.
      QVERIFY(QTest::qWaitForWindowExposed(&base));
    }
    // Most copies are still forms (a dropped line mostly breaks the XML, junk mostly not).
    QVERIFY2(built > 30, qPrintable(QString::number(built)));
  }

  // Absurd cells skip their item and the rest of the form is built.
  void absurd_cells_are_skipped() {
    QTemporaryDir dir;
    // The first three items each break one rule: a row of two thousand million, a column of -1 and
    // a span of no rows. The fourth takes the same cell 0,0 as the third, so it also shows that
    // the refused item left the cell free.
    const QString path = write_form(dir, QStringLiteral(R"(<widget class="QWidget" name="Form">
  <layout class="QGridLayout" name="grid">
   <item row="2000000000" column="0"><widget class="QLabel" name="far"/></item>
   <item row="0" column="-1"><widget class="QLabel" name="negative"/></item>
   <item row="0" column="0" rowspan="0"><widget class="QLabel" name="no_span"/></item>
   <item row="0" column="0"><widget class="QLabel" name="near"/></item>
  </layout>
 </widget>)"));
    QWidget base;
    QCOMPARE(by_form_builder(path, &base), &base);
    QVERIFY(base.findChild<QLabel*>("far") == nullptr);
    QVERIFY(base.findChild<QLabel*>("negative") == nullptr);
    QVERIFY(base.findChild<QLabel*>("no_span") == nullptr);
    auto* grid = base.findChild<QGridLayout*>("grid");
    QCOMPARE(grid->count(), 1);
    // One row means that the far item was dropped before the grid heard of its row; otherwise the
    // grid would have grown to hold it.
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), base.findChild<QWidget*>("near"));
  }

  // load_ui takes the form builder on VELMORA_FORM_BUILDER=1: it refuses a form nested deeper
  // than its bound, which QUiLoader builds.
  void environment_switch_chooses_the_form_builder() {
    // A value inherited from the environment the tests run in would decide the first load, so the
    // variable is cleared before it.
    qunsetenv("VELMORA_FORM_BUILDER");
    QTemporaryDir dir;
    QString deep = QStringLiteral(R"(<widget class="QWidget" name="Form">)");
    // 100 rounds of a layout with a frame in it, closed again by the loop below, make a
    // well-formed file. Depth is then the only thing the two loaders can disagree about.
    for (int i = 0; i < 100; ++i)
      deep += QStringLiteral(R"(<layout class="QVBoxLayout"><item><widget class="QFrame">)");
    for (int i = 0; i < 100; ++i) deep += QStringLiteral("</widget></item></layout>");
    deep += QStringLiteral("</widget>");
    const QString path = write_form(dir, deep);
    QWidget by_loader;
    QCOMPARE(load_ui(path, &by_loader), &by_loader);
    qputenv("VELMORA_FORM_BUILDER", "1");
    QWidget by_builder;
    QWidget* result = load_ui(path, &by_builder);
    // Cleared before the checks and not after them: a failing QCOMPARE leaves the test at once,
    // and the variable would stay set for whatever runs next.
    qunsetenv("VELMORA_FORM_BUILDER");
    QCOMPARE(result, nullptr);
    // A plain QWidget starts with no children, so an empty list shows that nothing of the refused
    // form was left in it.
    QVERIFY(by_builder.children().isEmpty());
  }
};

VELMORA_QTEST_MAIN(TestFormBuilder)
#include "test_form_builder.moc"
