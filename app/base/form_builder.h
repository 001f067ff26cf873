// Builds the widget tree of a Qt Designer file at run time without Qt UiTools, the way
// QUiLoader builds it: for builds where that module does not exist.
#pragma once

#include <QDir>
#include <QString>
#include <functional>
#include <map>

class QIODevice;
class QWidget;

// Constructors of our own widget classes by class name; each takes the parent widget.
using WidgetFactory = std::function<QWidget*(QWidget* parent)>;
using WidgetFactories = std::map<QString, WidgetFactory>;

// Reads the whole .ui file from `device` and builds it: the file's top level is applied to
// base_instance (a new widget when it is null), every widget, layout and action gets its object
// name, relative pixmap and icon paths resolve in working_dir. Classes in custom_widgets are
// made by their factory, other classes from the standard widgets; an unknown class or property
// is skipped. Returns the top-level widget, or null when the file is not a readable form (not
// well-formed, too large or too deep, no top-level widget: then nothing is built) or asks for a
// widget larger than any screen (then what was built is removed again; the base instance keeps
// the properties of its own the file set).
QWidget* build_form(QIODevice& device, const QDir& working_dir, QWidget* base_instance,
                    const WidgetFactories& custom_widgets);
