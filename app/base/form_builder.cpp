/*
 * Builds a live Qt widget tree from a Designer form document. build_form parses the device into a
 * UiElement tree and hands it to a FormBuild, whose create_widget and create_layout call each
 * other down the nested elements, setting properties, making children and placing each finished
 * widget in its container. Names met on the way are kept in maps, so that later elements can refer
 * to actions, groups and promoted classes. Whatever may point forward in the file, such as
 * connections, tab stops and buddies, waits until the whole tree exists. Parts that cannot be
 * understood are mostly left out, while a bad root or an oversized widget fails the whole build.
 */
#include "base/form_builder.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColumnView>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDateTimeEdit>
#include <QDial>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIODevice>
#include <QKeySequenceEdit>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include "base/ui_document.h"
#include "base/ui_values.h"

namespace {

// Grid cells, spans and table sizes beyond these are a broken file, not a form.
constexpr int kMaxCells = 1000;
// Promoted classes that extend each other, and nested tree items, end here.
constexpr int kMaxChain = 16;
// No screen is this large, and Qt cannot paint a widget of millions of pixels (the style's
// buffers fail): a form that asks for one is broken.
constexpr int kMaxExtent = 32767;

// Looks at the root and at every descendant, and one dimension over the limit fails the form:
// 32767 passes, 32768 does not. The minimum size hint is included because a layout adds up its
// children: two widgets with a minimum width of 20000 side by side each pass, but their parent
// needs over 40000.
bool fits_a_screen(QWidget* root) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (const QWidget* w : widgets)
    for (const QSize& s : {w->minimumSize(), w->minimumSizeHint(), w->size()})
      if (s.width() > kMaxExtent || s.height() > kMaxExtent) return false;
  return true;
}

// Gives every widget constructor the same plain function type, so that constructors can sit in one
// table. With a null parent the caller owns the result, otherwise the parent does.
template <typename W>
QWidget* make(QWidget* parent) {
  return new W(parent);
}

// The standard widget classes a form may name.
const std::map<QString, QWidget* (*)(QWidget*)>& standard_widgets() {
  // Built once, on the first call, and then shared by all builds. The lookup is by exact class
  // name, so a class missing here can only come from a factory or from the class it extends.
  static const std::map<QString, QWidget* (*)(QWidget*)> table = {
      {"QWidget", make<QWidget>},
      {"QDialog", make<QDialog>},
      {"QLabel", make<QLabel>},
      {"QPushButton", make<QPushButton>},
      {"QToolButton", make<QToolButton>},
      {"QRadioButton", make<QRadioButton>},
      {"QCheckBox", make<QCheckBox>},
      {"QCommandLinkButton", make<QCommandLinkButton>},
      {"QLineEdit", make<QLineEdit>},
      {"QPlainTextEdit", make<QPlainTextEdit>},
      {"QTextEdit", make<QTextEdit>},
      {"QTextBrowser", make<QTextBrowser>},
      {"QComboBox", make<QComboBox>},
      {"QFontComboBox", make<QFontComboBox>},
      {"QSpinBox", make<QSpinBox>},
      {"QDoubleSpinBox", make<QDoubleSpinBox>},
      {"QDateEdit", make<QDateEdit>},
      {"QTimeEdit", make<QTimeEdit>},
      {"QDateTimeEdit", make<QDateTimeEdit>},
      {"QKeySequenceEdit", make<QKeySequenceEdit>},
      {"QDial", make<QDial>},
      {"QSlider", make<QSlider>},
      {"QScrollBar", make<QScrollBar>},
      {"QProgressBar", make<QProgressBar>},
      {"QLCDNumber", make<QLCDNumber>},
      {"QCalendarWidget", make<QCalendarWidget>},
      {"QFrame", make<QFrame>},
      {"QGroupBox", make<QGroupBox>},
      {"QScrollArea", make<QScrollArea>},
      {"QTabWidget", make<QTabWidget>},
      {"QStackedWidget", make<QStackedWidget>},
      {"QToolBox", make<QToolBox>},
      {"QSplitter", make<QSplitter>},
      {"QMainWindow", make<QMainWindow>},
      {"QMenuBar", make<QMenuBar>},
      {"QMenu", make<QMenu>},
      {"QToolBar", make<QToolBar>},
      {"QStatusBar", make<QStatusBar>},
      {"QDockWidget", make<QDockWidget>},
      {"QDialogButtonBox", make<QDialogButtonBox>},
      {"QListView", make<QListView>},
      {"QListWidget", make<QListWidget>},
      {"QTreeView", make<QTreeView>},
      {"QTreeWidget", make<QTreeWidget>},
      {"QTableView", make<QTableView>},
      {"QTableWidget", make<QTableWidget>},
      {"QColumnView", make<QColumnView>},
      {"QGraphicsView", make<QGraphicsView>},
  };
  return table;
}

// A non-null parent gets the layout installed at once. With a null parent the layout is loose, and
// the caller must insert it somewhere or delete it. An unknown class gives null.
QLayout* make_layout(const QString& class_name, QWidget* parent) {
  if (class_name == QLatin1String("QVBoxLayout")) return new QVBoxLayout(parent);
  if (class_name == QLatin1String("QHBoxLayout")) return new QHBoxLayout(parent);
  if (class_name == QLatin1String("QGridLayout")) return new QGridLayout(parent);
  if (class_name == QLatin1String("QFormLayout")) return new QFormLayout(parent);
  if (class_name == QLatin1String("QStackedLayout")) return new QStackedLayout(parent);
  return nullptr;
}

// Pages of these containers are made without a parent and handed over when complete.
bool takes_pages(const QWidget* parent) {
  return qobject_cast<const QTabWidget*>(parent) != nullptr ||
         qobject_cast<const QStackedWidget*>(parent) != nullptr ||
         qobject_cast<const QToolBox*>(parent) != nullptr;
}

// Resolves each part by itself, so a part that is not known is dropped and the others still count.
// Empty text gives no flags, which Qt's layouts take as letting the widget fill its cell.
Qt::Alignment alignment_of(const QString& text) {
  Qt::Alignment out;
  const QMetaEnum flags = QMetaEnum::fromType<Qt::Alignment>();
  for (const QString& part : text.split(u'|', Qt::SkipEmptyParts))
    if (const auto v = ui_enum_value(flags, part)) out |= static_cast<Qt::AlignmentFlag>(*v);
  return out;
}

// The number in a property's <number> value; 0 for another value, as Designer's reader has it.
int number_value(const UiElement& property) {
  // A missing value element and text that is not an integer also end as 0, so callers that must
  // tell "absent" from 0 look for the property first.
  const UiElement* value = ui_value_element(property);
  return value != nullptr && value->name == QLatin1String("number") ? value->text.trimmed().toInt()
                                                                    : 0;
}

// The first match wins when a name is repeated. The result points into the parsed document and is
// valid only as long as that is.
const UiElement* property_named(const UiElement& element, const char* name) {
  for (const UiElement* p : element.children_named("property"))
    if (p->attribute("name") == QLatin1String(name)) return p;
  return nullptr;
}

// The attribute elements of a widget (page titles, tool bar areas, button groups) by name.
const UiElement* attribute_named(const UiElement& element, const char* name) {
  for (const UiElement* p : element.children_named("attribute"))
    if (p->attribute("name") == QLatin1String(name)) return p;
  return nullptr;
}

// Applies a comma-separated list of per-row, per-column or per-item values; the cells it does
// not name get the default, and a value that is not a number ends it.
template <typename Setter>
void apply_per_cell(const QString& list, int count, Setter set, int default_value = 0) {
  // With four cells, "1,2" sets 1, 2, 0, 0, while "1,x,3" sets only the first cell and returns,
  // leaving the other three as they were. Values beyond the count are ignored.
  const QStringList values = list.split(u',');
  int i = 0;
  for (; i < count && i < values.size(); ++i) {
    const auto v = ui_number(values.at(i));
    if (!v || *v < 0) return;
    set(i, *v);
  }
  // Reached only when every value read was valid; the index carries on from the last cell that the
  // list named.
  for (; i < count; ++i) set(i, default_value);
}

// A span of more than one column wins over the column itself. Otherwise column 0 is the label side
// and every other column is the field side, since a form layout has just these two.
QFormLayout::ItemRole form_role(int column, int column_span) {
  if (column_span > 1) return QFormLayout::SpanningRole;
  return column == 0 ? QFormLayout::LabelRole : QFormLayout::FieldRole;
}

// Where an item of a grid or form layout goes; nothing when the file names an absurd cell.
struct Cell {
  // Rows and columns count from zero. The defaults are what an item gets for each attribute it
  // leaves out: the top left cell, one by one.
  int row = 0;
  int column = 0;
  int row_span = 1;
  int column_span = 1;
};

std::optional<Cell> cell_of(const UiElement& item) {
  Cell cell;
  // Pairs each attribute with the member it fills, so one loop can apply the same checks to all
  // four.
  const std::pair<const char*, int*> fields[] = {{"row", &cell.row},
                                                 {"column", &cell.column},
                                                 {"rowspan", &cell.row_span},
                                                 {"colspan", &cell.column_span}};
  for (const auto& [name, field] : fields) {
    if (!item.has_attribute(name)) continue;
    const auto v = ui_number(item.attribute(name));
    // One bad value rejects the whole cell instead of falling back to a default. The upper limit
    // matters because a grid layout keeps data for every row and column up to the largest one
    // used, so a huge index would cost memory even for a single item.
    if (!v || *v < 0 || *v > kMaxCells) return std::nullopt;
    *field = *v;
  }
  // Zero passes the check in the loop, as it is a valid row or column, but a span must cover at
  // least one cell. Accepted spans are therefore 1 to 1000.
  if (cell.row_span < 1 || cell.column_span < 1) return std::nullopt;
  return cell;
}

// The state of a single build. It keeps a reference to the factories and pointers into the
// document, so both must outlive it.
class FormBuild {
 public:
  FormBuild(const QDir& working_dir, QWidget* base_instance, const WidgetFactories& custom_widgets)
      : base_(base_instance), custom_widgets_(custom_widgets) {
    context_.working_dir = working_dir;
  }

  // The order here matters. Promoted classes and button group definitions are recorded first
  // because create_widget looks them up; the size check needs the finished tree; the steps that
  // find objects by name come last.
  QWidget* build(const UiElement& ui) {
    if (ui.name != QLatin1String("ui")) return nullptr;
    const UiElement* top = ui.child("widget");
    if (top == nullptr) return nullptr;
    // Value conversions receive this context, so it has to be complete before the first property
    // is read.
    context_.translation_context = ui.child_text("class").toUtf8();
    if (const UiElement* custom = ui.child("customwidgets")) read_custom_widgets(*custom);
    // Only the definitions are stored now. The group itself is made by join_button_group when a
    // first button asks for it, so a group without buttons never exists.
    if (const UiElement* groups = ui.child("buttongroups"))
      for (const UiElement* g : groups->children_named("buttongroup"))
        button_group_elements_[g->attribute("name")] = g;

    // Taken before anything is added, so that discard can tell the base instance's own children
    // from those of a failed build.
    const QObjectList existing = base_ != nullptr ? base_->children() : QObjectList();
    QWidget* root = create_widget(*top, nullptr);
    if (root == nullptr) return nullptr;
    // Checked before connections, tab order and buddies are set up, so a refused form has only
    // objects to remove.
    if (!fits_a_screen(root)) {
      discard(root, existing);
      return nullptr;
    }
    // From here on the root owns the groups. This must come before the connections, because their
    // senders and receivers are searched among the root's descendants, and a group without a
    // parent would not be found.
    for (auto& [name, group] : button_groups_) group->setParent(root);
    if (const UiElement* connections = ui.child("connections")) connect_all(*connections, root);
    if (const UiElement* tab_stops = ui.child("tabstops")) apply_tab_stops(*tab_stops, root);
    apply_buddies();
    return root;
  }

 private:
  // Removes what the build made: a new top level whole, or what it added to the base instance.
  void discard(QWidget* root, const QObjectList& existing) {
    // The groups have no parent yet at this point, so deleting the widgets would not free them.
    for (auto& [name, group] : button_groups_) delete group;
    button_groups_.clear();
    // A root that the build made itself owns everything below it, so deleting it is enough. The
    // base instance belongs to the caller and must survive.
    if (root != base_) {
      delete root;
      return;
    }
    // Deleting one child can destroy another one in this list. The guarded pointer then turns
    // null, and deleting null does nothing, where a plain pointer would be deleted twice.
    QList<QPointer<QObject>> added;
    for (QObject* child : root->children())
      if (!existing.contains(child)) added << child;
    for (const QPointer<QObject>& child : added) delete child.data();
  }

  void read_custom_widgets(const UiElement& custom) {
    for (const UiElement* c : custom.children_named("customwidget")) {
      const QString name = c->child_text("class").trimmed();
      // Keeps which class stands in when no factory knows the name; make_widget follows these
      // entries. If a class is listed twice, the later entry replaces the earlier one.
      custom_bases_[name] = c->child_text("extends").trimmed();
      if (c->child_text("container").trimmed() == QLatin1String("1"))
        custom_containers_.insert(name);
      // Recorded only when the file gives a name, because the mere presence of an entry makes
      // add_to_container call the method instead of using its own placement rules.
      if (const QString method = c->child_text("addpagemethod").trimmed(); !method.isEmpty())
        add_page_methods_[name] = method;
    }
  }

  // A plain QWidget inside an ordinary widget only carries a layout (Designer's layout
  // widget); its layout gets no margins unless the file gives them.
  bool is_layout_widget(const UiElement& element, const QWidget* parent) const {
    // The class must be exactly QWidget, without the "native" attribute. The top level has no
    // parent and never counts as a layout widget.
    if (element.attribute("class") != QLatin1String("QWidget") || element.has_attribute("native") ||
        parent == nullptr)
      return false;
    // In these parents a plain QWidget is real content, such as a page or a central widget, so its
    // layout keeps its normal margins.
    if (qobject_cast<const QMainWindow*>(parent) != nullptr || takes_pages(parent) ||
        qobject_cast<const QScrollArea*>(parent) != nullptr ||
        qobject_cast<const QDockWidget*>(parent) != nullptr)
      return false;
    // Compares the class the parent really has. A promoted container that was built as the class
    // it extends reports that class's name here, not the one in the file.
    return custom_containers_.count(QString::fromUtf8(parent->metaObject()->className())) == 0;
  }

  // Tries the sources in order: the base instance, the caller's factories, the line pseudo-class,
  // the standard table, and last the class that a promoted one extends. Factories come before the
  // table, so a caller can replace even a standard class. Null means that none of them could make
  // it.
  QWidget* make_widget(const QString& class_name, QWidget* parent, int chain) {
    // The file's top level is applied to the widget that already exists.
    if (parent == nullptr && base_ != nullptr) return base_;
    if (auto it = custom_widgets_.find(class_name); it != custom_widgets_.end())
      return it->second(parent);
    // The container takes its page later, in add_to_container. Having no parent until then also
    // means that apply_properties uses only the size from the page's geometry.
    QWidget* construct_parent = takes_pages(parent) ? nullptr : parent;
    QWidget* widget = nullptr;
    // "Line" is no Qt class: Designer writes it for a separator, which is a QFrame with a line
    // shape. It starts out horizontal, and an orientation property can change that in
    // apply_properties.
    if (class_name == QLatin1String("Line")) {
      auto* line = new QFrame(construct_parent);
      line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      widget = line;
    } else if (auto it = standard_widgets().find(class_name); it != standard_widgets().end()) {
      widget = it->second(construct_parent);
    } else {
      // A promoted class we cannot make is made as the class it extends.
      const auto base = custom_bases_.find(class_name);
      // The limit stops classes that extend each other. A class that extends itself goes round 16
      // times and then gives null.
      if (base == custom_bases_.end() || base->second.isEmpty() || chain >= kMaxChain)
        return nullptr;
      // Starts over with the extended class, so a factory or a further promotion for that class is
      // used too.
      return make_widget(base->second, parent, chain + 1);
    }
    // A dialog inside a form is an ordinary child, not a window of its own.
    if (qobject_cast<QDialog*>(widget) != nullptr) widget->setParent(construct_parent);
    return widget;
  }

  // Builds one widget with everything below it. Children come before the action references, which
  // may name child menus, and before the extra info, which may select a page; the widget is handed
  // to its parent only when complete. Returns null, having made nothing, if the class cannot be
  // made.
  QWidget* create_widget(const UiElement& element, QWidget* parent) {
    // Worked out anew for every widget and read by the create_layout call that follows for this
    // widget's layout.
    layout_widget_ = is_layout_widget(element, parent);
    QWidget* widget = make_widget(element.attribute("class"), parent, 0);
    if (widget == nullptr) return nullptr;
    widget->setObjectName(element.attribute("name"));
    apply_properties(widget, element);
    for (const UiElement* a : element.children_named("action")) create_action(*a, widget);
    for (const UiElement* g : element.children_named("actiongroup"))
      create_action_group(*g, widget);
    // The result is not needed: a child places itself in its parent, and one that cannot be made
    // is left out together with its subtree while the rest of the form goes on.
    for (const UiElement* child : element.children_named("widget")) create_widget(*child, widget);
    for (const UiElement* l : element.children_named("layout")) create_layout(*l, nullptr, widget);
    add_actions(element, widget);
    load_extra_info(element, widget);
    add_to_container(element, widget, parent);
    // Shown from its parent, a dialog opens centred over it.
    if (qobject_cast<QDialog*>(widget) != nullptr && parent != nullptr)
      widget->setAttribute(Qt::WA_Moved, false);
    // Each named child is raised in file order, so the last one listed ends on top. The search
    // goes through all levels and may meet a deeper widget of the same name, hence the check that
    // it is a direct child.
    for (const UiElement* z : element.children_named("zorder")) {
      auto* child = widget->findChild<QWidget*>(z->text.trimmed());
      if (child != nullptr && child->parentWidget() == widget) child->raise();
    }
    return widget;
  }

  // Serves widgets, layouts, actions and groups alike. The object's meta-object goes along with
  // each property so that the value can be converted for its type; a value that cannot be
  // converted leaves the property as it was.
  void apply_properties(QObject* object, const UiElement& element) {
    for (const UiElement* property : element.children_named("property")) {
      const QVariant value = ui_property_value(*property, object->metaObject(), context_);
      if (!value.isValid()) continue;
      const QString name = property->attribute("name");
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget != nullptr && object->parent() == nullptr && name == QLatin1String("geometry")) {
        // A window keeps its place; only the size comes from the file.
        widget->resize(value.toRect().size());
      } else if (auto* label = qobject_cast<QLabel*>(object);
                 label != nullptr && name == QLatin1String("buddy")) {
        // The buddy may come later in the file.
        buddies_.emplace_back(label, value.toString());
      } else if (widget != nullptr && qstrcmp(object->metaObject()->className(), "QFrame") == 0 &&
                 name == QLatin1String("orientation")) {
        // QFrame has no orientation property; the direction of a line is its frame shape. The
        // class name is compared exactly, so subclasses of QFrame take the general path below.
        object->setProperty("frameShape", value);
      } else {
        // Qt stores a name that the class does not declare as a dynamic property, so extra
        // properties in the file are kept on the object.
        object->setProperty(name.toUtf8().constData(), value);
      }
    }
  }

  // The parent owns the action. The map covers the whole form, so an addaction anywhere later can
  // refer to it by name; a second action of the same name replaces the first in the map, but both
  // exist.
  QAction* create_action(const UiElement& element, QObject* parent) {
    auto* action = new QAction(parent);
    action->setObjectName(element.attribute("name"));
    actions_[action->objectName()] = action;
    apply_properties(action, element);
    return action;
  }

  void create_action_group(const UiElement& element, QObject* parent, int depth = 0) {
    auto* group = new QActionGroup(parent);
    group->setObjectName(element.attribute("name"));
    action_groups_[group->objectName()] = group;
    apply_properties(group, element);
    // An action constructed with a group as its parent joins that group by itself, which is why
    // add_actions can later ask the group for its actions.
    for (const UiElement* a : element.children_named("action")) create_action(*a, group);
    // Nested groups get the same parent object as the outer one, not the outer group. A group at
    // depth 16 is still made, but the groups inside it are not.
    if (depth < kMaxChain)
      for (const UiElement* g : element.children_named("actiongroup"))
        create_action_group(*g, parent, depth + 1);
  }

  // Looks a name up as the word "separator", then as an action, then as a group, and last as a
  // menu below this widget. The first match wins, and a name that matches nothing is skipped. The
  // order of the references is the order shown.
  void add_actions(const UiElement& element, QWidget* widget) {
    for (const UiElement* ref : element.children_named("addaction")) {
      const QString name = ref->attribute("name");
      if (name == QLatin1String("separator")) {
        auto* separator = new QAction(widget);
        separator->setSeparator(true);
        widget->addAction(separator);
      } else if (auto a = actions_.find(name); a != actions_.end()) {
        widget->addAction(a->second);
      } else if (auto g = action_groups_.find(name); g != action_groups_.end()) {
        // Adds the actions one by one, since a widget holds actions and not groups.
        widget->addActions(g->second->actions());
      } else if (auto* menu = widget->findChild<QMenu*>(name)) {
        // A menu appears in a menu bar or in another menu through its own menu action. It is found
        // as a descendant of this widget, so child widgets must exist before this runs.
        widget->addAction(menu->menuAction());
      }
    }
  }

  // A null parent layout means the widget's own layout, which is attached here. Otherwise the
  // result is loose, and add_layout_item inserts it. Null means that nothing was made or that it
  // had no place to go.
  QLayout* create_layout(const UiElement& element, QLayout* parent_layout, QWidget* parent_widget) {
    // Copied now because building the items below runs create_widget, which overwrites the member
    // for each nested widget.
    const bool layout_widget = layout_widget_;
    // A widget that has a layout already takes a second one inside it.
    QLayout* existing = parent_layout == nullptr ? parent_widget->layout() : nullptr;
    const bool own_parent = parent_layout == nullptr && existing == nullptr;
    QLayout* layout = make_layout(element.attribute("class"), own_parent ? parent_widget : nullptr);
    if (layout == nullptr) return nullptr;
    layout->setObjectName(element.attribute("name"));
    if (existing != nullptr) {
      // Only a box layout can simply append another layout. For any other kind there is no cell to
      // put it in, so the new layout is dropped before its items are built.
      auto* box = qobject_cast<QBoxLayout*>(existing);
      if (box == nullptr) {
        delete layout;
        return nullptr;
      }
      box->addLayout(layout);
    }

    // Margins the file leaves out keep what the layout has now, frozen, as Designer's reader
    // does.
    if (const UiElement* margin = property_named(element, "margin")) {
      // The single margin covers all four sides: 9 becomes 9, 9, 9, 9.
      const int m = number_value(*margin);
      layout->setContentsMargins(m, m, m, m);
    } else {
      int left = -1, top = -1, right = -1, bottom = -1;
      // For a layout on a widget these are the style's margins; a layout still without a parent
      // reports zeros. With style margins of 9 and only a leftMargin of 0 in the file, the result
      // is 0, 9, 9, 9.
      layout->getContentsMargins(&left, &top, &right, &bottom);
      read_margins(element, &left, &top, &right, &bottom);
      layout->setContentsMargins(left, top, right, bottom);
    }
    // On a grid the single spacing sets both directions, so the horizontal and vertical values are
    // read only when it is absent.
    if (const UiElement* spacing = property_named(element, "spacing")) {
      layout->setSpacing(number_value(*spacing));
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      if (const UiElement* h = property_named(element, "horizontalSpacing"))
        grid->setHorizontalSpacing(number_value(*h));
      if (const UiElement* v = property_named(element, "verticalSpacing"))
        grid->setVerticalSpacing(number_value(*v));
    }
    apply_properties(layout, element);

    // Items go in before the per-cell values below, which take the number of cells from the
    // layout. An empty layout would give too small a count and lose the values.
    for (const UiElement* item : element.children_named("item"))
      add_layout_item(*item, layout, parent_widget);

    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
      if (element.has_attribute("stretch"))
        apply_per_cell(element.attribute("stretch"), box->count(),
                       [box](int i, int v) { box->setStretch(i, v); });
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      if (element.has_attribute("rowstretch"))
        apply_per_cell(element.attribute("rowstretch"), grid->rowCount(),
                       [grid](int i, int v) { grid->setRowStretch(i, v); });
      if (element.has_attribute("columnstretch"))
        apply_per_cell(element.attribute("columnstretch"), grid->columnCount(),
                       [grid](int i, int v) { grid->setColumnStretch(i, v); });
      if (element.has_attribute("columnminimumwidth"))
        apply_per_cell(element.attribute("columnminimumwidth"), grid->columnCount(),
                       [grid](int i, int v) { grid->setColumnMinimumWidth(i, v); });
      if (element.has_attribute("rowminimumheight"))
        apply_per_cell(element.attribute("rowminimumheight"), grid->rowCount(),
                       [grid](int i, int v) { grid->setRowMinimumHeight(i, v); });
    }

    if (layout_widget) {
      // Starts from zero rather than from the style, so only the sides that the file names get a
      // margin. This overrides what was set before the items.
      int left = 0, top = 0, right = 0, bottom = 0;
      read_margins(element, &left, &top, &right, &bottom);
      layout->setContentsMargins(left, top, right, bottom);
      layout_widget_ = false;
    }
    return layout;
  }

  // The pointers go both in and out: a side without a property keeps the value that the caller put
  // there, which is how callers choose their own defaults.
  static void read_margins(const UiElement& element, int* left, int* top, int* right, int* bottom) {
    const std::pair<const char*, int*> sides[] = {
        {"leftMargin", left}, {"topMargin", top}, {"rightMargin", right}, {"bottomMargin", bottom}};
    for (const auto& [name, side] : sides)
      if (const UiElement* p = property_named(element, name)) *side = number_value(*p);
  }

  void add_layout_item(const UiElement& item, QLayout* layout, QWidget* parent_widget) {
    auto* grid = qobject_cast<QGridLayout*>(layout);
    auto* form = qobject_cast<QFormLayout*>(layout);
    auto* box = qobject_cast<QBoxLayout*>(layout);
    Cell cell;
    // Only grids and forms address cells; a box or stacked layout takes its items in file order. A
    // bad cell drops the item before anything is made, so there is nothing to clean up.
    if (grid != nullptr || form != nullptr) {
      const auto checked = cell_of(item);
      if (!checked) return;
      cell = *checked;
    }
    const QFormLayout::ItemRole role = form_role(cell.column, cell.column_span);

    if (const UiElement* w = item.child("widget")) {
      // The new widget is a child of the widget that owns the layout. A layout manages positions
      // but is never the parent of a widget.
      QWidget* widget = create_widget(*w, parent_widget);
      if (widget == nullptr) return;
      const Qt::Alignment alignment = alignment_of(item.attribute("alignment"));
      if (grid != nullptr) {
        grid->addWidget(widget, cell.row, cell.column, cell.row_span, cell.column_span, alignment);
      } else if (form != nullptr) {
        form->setWidget(cell.row, role, widget);
        // setWidget takes no alignment, so it is set on the layout item afterwards. A form layout
        // refuses a cell that is already taken, and the item found there then belongs to another
        // widget, whose alignment must not change.
        if (QLayoutItem* placed = form->itemAt(cell.row, role);
            placed != nullptr && placed->widget() == widget)
          placed->setAlignment(alignment);
      } else if (box != nullptr) {
        // The stretch is 0 here, since create_layout applies the stretch list once all items are
        // in.
        box->addWidget(widget, 0, alignment);
      } else {
        layout->addWidget(widget);
      }
    } else if (const UiElement* s = item.child("spacer")) {
      // No one owns the spacer until a layout accepts it, so each path below must either add it or
      // delete it.
      QSpacerItem* spacer = create_spacer(*s);
      if (grid != nullptr) {
        grid->addItem(spacer, cell.row, cell.column, cell.row_span, cell.column_span);
      } else if (form != nullptr && form->itemAt(cell.row, role) == nullptr) {
        // The check that the cell is free comes first because a refused spacer would stay without
        // an owner. With the cell taken, control falls through to the delete.
        form->setItem(cell.row, role, spacer);
      } else if (box != nullptr) {
        box->addItem(spacer);
      } else {
        delete spacer;
      }
    } else if (const UiElement* l = item.child("layout")) {
      // Passing the layout only tells create_layout that the new one is nested; attaching it is
      // left to the branches below.
      QLayout* child = create_layout(*l, layout, parent_widget);
      if (child == nullptr) return;
      if (grid != nullptr) {
        grid->addLayout(child, cell.row, cell.column, cell.row_span, cell.column_span);
      } else if (form != nullptr) {
        form->setLayout(cell.row, role, child);
      } else if (box != nullptr) {
        box->addLayout(child);
      } else {
        // Reached for a stacked layout, which holds only widgets. Widgets made for the nested
        // layout stay children of the parent widget.
        delete child;
      }
    }
  }

  // Collects the values first and makes the spacer after the loop, because its properties may come
  // in any order. Without properties it is a horizontal, expanding spacer of size zero.
  static QSpacerItem* create_spacer(const UiElement& element) {
    QSize size(0, 0);
    QSizePolicy::Policy size_type = QSizePolicy::Expanding;
    bool vertical = false;
    for (const UiElement* property : element.children_named("property")) {
      const UiElement* value = ui_value_element(*property);
      if (value == nullptr) continue;
      const QString name = property->attribute("name");
      if (name == QLatin1String("sizeHint") && value->name == QLatin1String("size")) {
        size = QSize(value->child_text("width").toInt(), value->child_text("height").toInt());
      } else if (name == QLatin1String("sizeType") && value->name == QLatin1String("enum")) {
        if (const auto v = ui_enum_value(QMetaEnum::fromType<QSizePolicy::Policy>(), value->text))
          size_type = static_cast<QSizePolicy::Policy>(*v);
      } else if (name == QLatin1String("orientation") && value->name == QLatin1String("enum")) {
        if (const auto v = ui_enum_value(QMetaEnum::fromType<Qt::Orientation>(), value->text))
          vertical = *v == Qt::Vertical;
      }
    }
    // The size type acts along the orientation, and the other direction gets Minimum. A vertical
    // spacer of 20 by 40 with type Fixed is at least 20 wide and exactly 40 high.
    return vertical ? new QSpacerItem(size.width(), size.height(), QSizePolicy::Minimum, size_type)
                    : new QSpacerItem(size.width(), size.height(), size_type, QSizePolicy::Minimum);
  }

  // A missing attribute and an empty one both give an empty string; callers with a default of
  // their own check attribute_named first.
  QString attribute_text(const UiElement& element, const char* name) const {
    const UiElement* a = attribute_named(element, name);
    const UiElement* value = a != nullptr ? ui_value_element(*a) : nullptr;
    return value != nullptr ? value->text : QString();
  }

  // Nothing is returned only when the attribute or its value is absent, so callers then leave the
  // page's icon alone.
  std::optional<QIcon> attribute_icon(const UiElement& element, const char* name) const {
    const UiElement* a = attribute_named(element, name);
    const UiElement* value = a != nullptr ? ui_value_element(*a) : nullptr;
    if (value == nullptr) return std::nullopt;
    return ui_icon(*value, context_);
  }

  // Files write these areas either as a number or as an enum name. For a dock widget area, the
  // number 1 and the key LeftDockWidgetArea mean the same. A number is cast without checking that
  // the enum has such a value.
  template <typename Enum>
  std::optional<Enum> attribute_enum(const UiElement& element, const char* name) const {
    const UiElement* a = attribute_named(element, name);
    const UiElement* value = a != nullptr ? ui_value_element(*a) : nullptr;
    if (value == nullptr) return std::nullopt;
    if (value->name == QLatin1String("number")) {
      if (const auto n = ui_number(value->text)) return static_cast<Enum>(*n);
      return std::nullopt;
    }
    if (const auto v = ui_enum_value(QMetaEnum::fromType<Enum>(), value->text))
      return static_cast<Enum>(*v);
    return std::nullopt;
  }

  // Places a finished widget in the container it was declared in.
  void add_to_container(const UiElement& element, QWidget* widget, QWidget* parent) {
    if (parent == nullptr) return;
    const QString parent_class = QString::fromUtf8(parent->metaObject()->className());
    // A page method from the file goes before all built-in rules. It is looked up by the parent's
    // real class, so it applies when a factory made that class. The direct connection makes the
    // call finish before the build goes on.
    if (auto method = add_page_methods_.find(parent_class); method != add_page_methods_.end()) {
      QMetaObject::invokeMethod(parent, method->second.toUtf8().constData(), Qt::DirectConnection,
                                Q_ARG(QWidget*, widget));
      return;
    }
    if (auto* window = qobject_cast<QMainWindow*>(parent)) {
      if (auto* menu_bar = qobject_cast<QMenuBar*>(widget)) {
        window->setMenuBar(menu_bar);
      } else if (auto* tool_bar = qobject_cast<QToolBar*>(widget)) {
        const auto area = attribute_enum<Qt::ToolBarArea>(element, "toolBarArea");
        window->addToolBar(area.value_or(Qt::TopToolBarArea), tool_bar);
        // The break is placed before a tool bar that the window already holds, so this has to
        // follow addToolBar.
        if (attribute_text(element, "toolBarBreak").trimmed() == QLatin1String("true"))
          window->insertToolBarBreak(tool_bar);
      } else if (auto* status_bar = qobject_cast<QStatusBar*>(widget)) {
        window->setStatusBar(status_bar);
      } else if (auto* dock = qobject_cast<QDockWidget*>(widget)) {
        const auto area = attribute_enum<Qt::DockWidgetArea>(element, "dockWidgetArea");
        Qt::DockWidgetArea where = area.value_or(Qt::LeftDockWidgetArea);
        // The area in the file may contradict the dock's own allowedAreas property, which was set
        // earlier; the left side is then used.
        if (!dock->isAreaAllowed(where)) where = Qt::LeftDockWidgetArea;
        window->addDockWidget(where, dock);
      } else if (window->centralWidget() == nullptr) {
        // The first child that is no bar or dock becomes the central widget. Later ones stay plain
        // children, because setting a second central widget would delete the first.
        window->setCentralWidget(widget);
      }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
      const UiElement* title = attribute_named(element, "title");
      const int index =
          tabs->addTab(widget, title != nullptr ? attribute_text(element, "title") : "Page");
      if (const auto icon = attribute_icon(element, "icon")) tabs->setTabIcon(index, *icon);
      // Tests for the attribute itself rather than for its text, so an attribute that is present
      // but empty is still applied.
      if (attribute_named(element, "toolTip") != nullptr)
        tabs->setTabToolTip(index, attribute_text(element, "toolTip"));
      if (attribute_named(element, "whatsThis") != nullptr)
        tabs->setTabWhatsThis(index, attribute_text(element, "whatsThis"));
    } else if (auto* tool_box = qobject_cast<QToolBox*>(parent)) {
      const UiElement* label = attribute_named(element, "label");
      const int index =
          tool_box->addItem(widget, label != nullptr ? attribute_text(element, "label") : "Page");
      if (const auto icon = attribute_icon(element, "icon")) tool_box->setItemIcon(index, *icon);
      if (attribute_named(element, "toolTip") != nullptr)
        tool_box->setItemToolTip(index, attribute_text(element, "toolTip"));
    } else if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
      stack->addWidget(widget);
    } else if (auto* splitter = qobject_cast<QSplitter*>(parent)) {
      splitter->addWidget(widget);
    } else if (auto* dock = qobject_cast<QDockWidget*>(parent)) {
      dock->setWidget(widget);
    } else if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
      scroll->setWidget(widget);
    }
  }

  // The data of a list, table or tree item property, with the role it goes to.
  std::optional<std::pair<int, QVariant>> item_data(const UiElement& property) const {
    const UiElement* value = ui_value_element(property);
    if (value == nullptr) return std::nullopt;
    const QString name = property.attribute("name");
    // Property names and the item roles they fill. A name not in this table gives no data, and the
    // callers skip the property.
    static const std::pair<const char*, int> kRoles[] = {
        {"text", Qt::DisplayRole},
        {"icon", Qt::DecorationRole},
        {"toolTip", Qt::ToolTipRole},
        {"statusTip", Qt::StatusTipRole},
        {"whatsThis", Qt::WhatsThisRole},
        {"font", Qt::FontRole},
        {"textAlignment", Qt::TextAlignmentRole},
        {"background", Qt::BackgroundRole},
        {"foreground", Qt::ForegroundRole},
        {"checkState", Qt::CheckStateRole},
    };
    for (const auto& [role_name, role] : kRoles) {
      if (name != QLatin1String(role_name)) continue;
      if (role == Qt::DecorationRole)
        return std::make_pair(role, QVariant(ui_icon(*value, context_)));
      if (role == Qt::CheckStateRole) {
        // The check state is stored as an integer, as the enum's value; an unknown key drops the
        // property.
        const auto v = ui_enum_value(QMetaEnum::fromType<Qt::CheckState>(), value->text);
        if (!v) return std::nullopt;
        return std::make_pair(role, QVariant(*v));
      }
      if (role == Qt::TextAlignmentRole) {
        bool ok = false;
        // An alignment is a combination of keys: "AlignRight|AlignVCenter" is 2 | 128 = 130. One
        // unknown key makes the whole value fail, unlike alignment_of, which drops only the bad
        // part.
        const int v = QMetaEnum::fromType<Qt::Alignment>().keysToValue(
            value->text.trimmed().toUtf8().constData(), &ok);
        if (!ok) return std::nullopt;
        return std::make_pair(role, QVariant(v));
      }
      // Items are not QObjects and have no meta-object of their own, so the conversion gets the
      // one of QObject.
      const QVariant v = ui_property_value(property, &QObject::staticMetaObject, context_);
      if (!v.isValid()) return std::nullopt;
      return std::make_pair(role, v);
    }
    return std::nullopt;
  }

  // Gives nothing for every property other than "flags", which lets callers try this first and
  // then go on to item_data.
  static std::optional<Qt::ItemFlags> item_flags(const UiElement& property) {
    const UiElement* value = ui_value_element(property);
    if (property.attribute("name") != QLatin1String("flags") || value == nullptr) return {};
    bool ok = false;
    const int v = QMetaEnum::fromType<Qt::ItemFlags>().keysToValue(
        value->text.trimmed().toUtf8().constData(), &ok);
    return ok ? std::optional<Qt::ItemFlags>(Qt::ItemFlags(v)) : std::nullopt;
  }

  // Works for list and table items, which share setFlags and setData with a role. Tree items need
  // a column as well and are handled by add_tree_item.
  template <typename Item>
  void apply_item(Item* item, const UiElement& element) const {
    for (const UiElement* property : element.children_named("property")) {
      if (const auto flags = item_flags(*property)) {
        item->setFlags(*flags);
      } else if (const auto data = item_data(*property)) {
        item->setData(data->first, data->second);
      }
    }
  }

  void add_tree_item(const UiElement& element, QTreeWidget* tree, QTreeWidgetItem* parent,
                     int depth) const {
    // The constructor appends the item to its parent or to the tree, which then owns it, so
    // siblings keep their file order.
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    // Each text starts the next column; the other data belong to the column of the last text.
    int column = -1;
    for (const UiElement* property : element.children_named("property")) {
      if (const auto flags = item_flags(*property)) {
        item->setFlags(*flags);
      } else if (const auto data = item_data(*property)) {
        if (data->first == Qt::DisplayRole) ++column;
        if (column >= 0) item->setData(column, data->first, data->second);
      }
    }
    // Limits the recursion: an item at depth 16 is still made, but its children are not.
    if (depth < kMaxChain)
      for (const UiElement* child : element.children_named("item"))
        add_tree_item(*child, tree, item, depth + 1);
  }

  void load_tree_widget(const UiElement& element, QTreeWidget* tree) const {
    const auto columns = element.children_named("column");
    if (!columns.empty() && static_cast<int>(columns.size()) <= kMaxCells)
      tree->setColumnCount(static_cast<int>(columns.size()));
    // Bounded by both counts, because the tree keeps its former column count when the file lists
    // none or too many.
    for (int i = 0; i < tree->columnCount() && i < static_cast<int>(columns.size()); ++i)
      for (const UiElement* property : columns[i]->children_named("property"))
        if (const auto data = item_data(*property))
          tree->headerItem()->setData(i, data->first, data->second);
    for (const UiElement* child : element.children_named("item"))
      add_tree_item(*child, tree, nullptr, 0);
  }

  void load_table_widget(const UiElement& element, QTableWidget* table) const {
    const auto columns = element.children_named("column");
    const auto rows = element.children_named("row");
    // A table over the limit gets no content at all, since every row and column takes memory even
    // when empty.
    if (static_cast<int>(columns.size()) > kMaxCells || static_cast<int>(rows.size()) > kMaxCells)
      return;
    // The size has to be set first, because a table ignores headers and cells outside its current
    // range.
    if (!columns.empty()) table->setColumnCount(static_cast<int>(columns.size()));
    if (!rows.empty()) table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      // Without a header item the table shows its default section number; an empty item would
      // blank it.
      if (columns[i]->children_named("property").empty()) continue;
      auto* header = new QTableWidgetItem;
      apply_item(header, *columns[i]);
      table->setHorizontalHeaderItem(i, header);
    }
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (rows[i]->children_named("property").empty()) continue;
      auto* header = new QTableWidgetItem;
      apply_item(header, *rows[i]);
      table->setVerticalHeaderItem(i, header);
    }
    for (const UiElement* cell : element.children_named("item")) {
      const auto row = ui_number(cell->attribute("row"));
      const auto column = ui_number(cell->attribute("column"));
      // Indexes count from zero, so a table of three rows takes 0 to 2. The table's own counts are
      // used, which may come from its properties rather than from row and column elements.
      if (!row || !column || *row < 0 || *column < 0 || *row >= table->rowCount() ||
          *column >= table->columnCount())
        continue;
      auto* item = new QTableWidgetItem;
      apply_item(item, *cell);
      // The table takes ownership. A second item for the same cell replaces and deletes the first.
      table->setItem(*row, *column, item);
    }
  }

  // The items of item widgets and combo boxes, current pages, button groups and the headers of
  // item views: what a widget gets once its children exist.
  void load_extra_info(const UiElement& element, QWidget* widget) {
    // apply_properties has already set this value, but the pages or entries did not exist then and
    // the index could not take effect. It is set again below, once they are there.
    const UiElement* current = property_named(element, "currentIndex");
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      for (const UiElement* e : element.children_named("item"))
        apply_item(new QListWidgetItem(list), *e);
      if (const UiElement* row = property_named(element, "currentRow"))
        list->setCurrentRow(number_value(*row));
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      load_tree_widget(element, tree);
    } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
      load_table_widget(element, table);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A font combo box fills itself with the installed fonts, so entries from the file are not
      // added.
      if (qobject_cast<QFontComboBox*>(widget) == nullptr) {
        for (const UiElement* e : element.children_named("item")) {
          QString text;
          QIcon icon;
          if (const UiElement* p = property_named(*e, "text"))
            if (const UiElement* s = ui_value_element(*p);
                s != nullptr && s->name == QLatin1String("string"))
              text = ui_text(*s, context_);
          if (const UiElement* p = property_named(*e, "icon"))
            if (const UiElement* v = ui_value_element(*p)) icon = ui_icon(*v, context_);
          combo->addItem(icon, text);
        }
        if (current != nullptr) combo->setCurrentIndex(number_value(*current));
      }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
      if (current != nullptr) tabs->setCurrentIndex(number_value(*current));
    } else if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
      if (current != nullptr) stack->setCurrentIndex(number_value(*current));
    } else if (auto* tool_box = qobject_cast<QToolBox*>(widget)) {
      if (current != nullptr) tool_box->setCurrentIndex(number_value(*current));
    }
    // Not part of the chain above, as buttons and view headers are settled by other base classes.
    // The tree and table widgets handled there are also views and still need their headers set
    // here.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) join_button_group(element, button);
    if (auto* tree_view = qobject_cast<QTreeView*>(widget)) {
      apply_header(element, "header", tree_view->header());
    } else if (auto* table_view = qobject_cast<QTableView*>(widget)) {
      apply_header(element, "horizontalHeader", table_view->horizontalHeader());
      apply_header(element, "verticalHeader", table_view->verticalHeader());
    }
  }

  // Header settings are written as attributes of the view, the header's property name after a
  // prefix ("horizontalHeaderVisible").
  void apply_header(const UiElement& element, const QString& prefix, QHeaderView* header) const {
    static const char* const kProperties[] = {
        "visible",           "cascadingSectionResizes", "minimumSectionSize", "defaultSectionSize",
        "highlightSections", "stretchLastSection",      "showSortIndicator"};
    for (const char* name : kProperties) {
      // Builds the attribute name from the property name: "visible" becomes "Visible" and then,
      // with the prefix, "horizontalHeaderVisible". The value is converted and set under the plain
      // header property name.
      QString attribute = QString::fromLatin1(name);
      attribute[0] = attribute[0].toUpper();
      attribute.prepend(prefix);
      const UiElement* a = attribute_named(element, attribute.toUtf8().constData());
      if (a == nullptr) continue;
      const QVariant v = ui_property_value(*a, header->metaObject(), context_);
      if (v.isValid()) header->setProperty(name, v);
    }
  }

  void join_button_group(const UiElement& element, QAbstractButton* button) {
    const QString name = attribute_text(element, "buttonGroup");
    if (name.isEmpty()) return;
    // A reference into the map: the first button to use a name creates a null entry, and filling
    // it here makes later buttons find the same group.
    QButtonGroup*& group = button_groups_[name];
    if (group == nullptr) {
      // Made without a parent, as the root may still be refused; build hands it to the root later,
      // and discard deletes it otherwise.
      group = new QButtonGroup;
      group->setObjectName(name);
      // A group that the file never defines is still made, with Qt's defaults.
      if (auto e = button_group_elements_.find(name); e != button_group_elements_.end())
        apply_properties(group, *e->second);
    }
    group->addButton(button);
  }

  static QObject* object_named(QWidget* root, const QString& name) {
    // findChild searches only below an object, so the root itself has to be compared first; forms
    // often connect to their own top level.
    if (root->objectName() == name) return root;
    return root->findChild<QObject*>(name);
  }

  // Connections of the file, by the signatures it writes ("clicked()", "setValue(int)").
  static void connect_all(const UiElement& connections, QWidget* root) {
    for (const UiElement* c : connections.children_named("connection")) {
      QObject* sender = object_named(root, c->child_text("sender").trimmed());
      QObject* receiver = object_named(root, c->child_text("receiver").trimmed());
      if (sender == nullptr || receiver == nullptr) continue;
      // The lookup compares exact text, so both signatures are first brought to Qt's normal form:
      // "changed( const QString & )" becomes "changed(QString)".
      const QByteArray signal =
          QMetaObject::normalizedSignature(c->child_text("signal").trimmed().toUtf8().constData());
      const QByteArray slot =
          QMetaObject::normalizedSignature(c->child_text("slot").trimmed().toUtf8().constData());
      const QMetaObject* sm = sender->metaObject();
      const QMetaObject* rm = receiver->metaObject();
      const int signal_index = sm->indexOfSignal(signal.constData());
      int slot_index = rm->indexOfSlot(slot.constData());
      // The receiving end may also be a signal, which is then emitted whenever the sender's signal
      // is.
      if (slot_index < 0) slot_index = rm->indexOfSignal(slot.constData());
      if (signal_index < 0 || slot_index < 0) continue;
      const QMetaMethod signal_method = sm->method(signal_index);
      const QMetaMethod slot_method = rm->method(slot_index);
      // A slot may take fewer arguments than the signal sends, but those it takes must match:
      // clicked(bool) can drive close(). A pair that does not fit is skipped, and the other
      // connections are still made.
      if (!QMetaObject::checkConnectArgs(signal_method, slot_method)) continue;
      QObject::connect(sender, signal_method, receiver, slot_method);
    }
  }

  static void apply_tab_stops(const UiElement& tab_stops, QWidget* root) {
    QWidget* previous = nullptr;
    for (const UiElement* stop : tab_stops.children_named("tabstop")) {
      auto* widget = root->findChild<QWidget*>(stop->text.trimmed());
      if (widget == nullptr) continue;
      // Links neighbours in pairs: stops a, b, c give a to b and b to c. If b is not found,
      // previous is still a, and the chain goes from a to c.
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
  }

  void apply_buddies() {
    for (const auto& [label, name] : buddies_) {
      if (label == nullptr) continue;
      // The search starts at the label's window, so the buddy may be anywhere in it. An empty or
      // unknown name gives null, which leaves the label without a buddy.
      QWidget* buddy = name.isEmpty() ? nullptr : label->window()->findChild<QWidget*>(name);
      label->setBuddy(buddy);
    }
  }

  UiValueContext context_;
  // May be null. It belongs to the caller and is never deleted here, even when the build fails.
  QWidget* base_;
  const WidgetFactories& custom_widgets_;
  std::map<QString, QString> custom_bases_;  // a promoted class and the class it extends
  std::set<QString> custom_containers_;
  std::map<QString, QString> add_page_methods_;
  std::map<QString, QAction*> actions_;
  std::map<QString, QActionGroup*> action_groups_;
  // Pointers into the document, not copies.
  std::map<QString, const UiElement*> button_group_elements_;
  // Without a parent until build hands them to the root.
  std::map<QString, QButtonGroup*> button_groups_;
  // Labels and the names of their buddies, resolved at the end. A label destroyed before then
  // turns into a null pointer and is passed over.
  std::vector<std::pair<QPointer<QLabel>, QString>> buddies_;
  // Set from the start of a layout widget until its layout is made.
  bool layout_widget_ = false;
};

}  // namespace

// Returns the base instance if one was given, otherwise a new widget without a parent that the
// caller owns. Null means that the document could not be read, has no usable top widget, or asks
// for a widget beyond the size limit.
QWidget* build_form(QIODevice& device, const QDir& working_dir, QWidget* base_instance,
                    const WidgetFactories& custom_widgets) {
  const std::optional<UiElement> ui = read_ui_document(device);
  if (!ui) return nullptr;
  FormBuild build(working_dir, base_instance, custom_widgets);
  // The parsed document lives until this returns, which FormBuild relies on; the widgets
  // themselves outlast both.
  return build.build(*ui);
}
