// Builds a window from a Qt Designer file at run time, into a widget that already exists.
#pragma once

#include <QString>

#include "base/form_builder.h"

#ifdef VELMORA_HAVE_UITOOLS
#include <QUiLoader>

// A QUiLoader that returns the base instance for the top-level widget and knows our own
// widget classes (PageLabel). Every named widget keeps its object name, so the base
// instance reaches it with findChild.
class _UiLoader : public QUiLoader {
  Q_OBJECT

 public:
  using Factory = WidgetFactory;
  _UiLoader(QWidget* base_instance, std::map<QString, Factory> custom_widgets);

  QWidget* createWidget(const QString& class_name, QWidget* parent = nullptr,
                        const QString& name = QString()) override;

 private:
  QWidget* base_instance_;
  std::map<QString, Factory> custom_widgets_;
};
#endif

// Loads the .ui file into base_instance (or a new widget when it is null) and returns the
// top-level widget; null when the file cannot be read or built. Builds with Qt UiTools load
// through _UiLoader, unless VELMORA_FORM_BUILDER=1 asks for the form builder that builds
// without it.
QWidget* load_ui(const QString& path, QWidget* base_instance);
