/*
 * Opens a Designer file and lets one of two builders turn it into widgets: QUiLoader's where it is
 * compiled in and not switched off, the form builder otherwise. Both get the same folder for
 * relative paths and the same table of custom classes. Slots are connected by name only at the
 * end, once every widget exists and carries its object name.
 */
#include "base/ui_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include "base/widgets.h"

#ifdef VELMORA_HAVE_UITOOLS
_UiLoader::_UiLoader(QWidget* base_instance, std::map<QString, Factory> custom_widgets)
    : QUiLoader(base_instance),
      base_instance_(base_instance),
      custom_widgets_(std::move(custom_widgets)) {}

QWidget* _UiLoader::createWidget(const QString& class_name, QWidget* parent, const QString& name) {
  // The file's top level is applied to the widget that already exists.
  if (parent == nullptr && base_instance_ != nullptr) return base_instance_;
  QWidget* widget = nullptr;
  if (auto it = custom_widgets_.find(class_name); it != custom_widgets_.end()) {
    widget = it->second(parent);
  } else {
    widget = QUiLoader::createWidget(class_name, parent, name);
  }
  // A factory receives only the parent, so the name is set here; findChild and connectSlotsByName
  // depend on it.
  if (widget != nullptr && !name.isEmpty()) widget->setObjectName(name);
  return widget;
}
#endif

QWidget* load_ui(const QString& path, QWidget* base_instance) {
  const WidgetFactories custom_widgets = {
      {QStringLiteral("PageLabel"), [](QWidget* p) { return new PageLabel(p); }}};
  // Relative resource paths inside the file (pixmaps, icons) resolve beside the file.
  const QDir folder = QFileInfo(path).absoluteDir();
  QFile file(path);
  if (!file.open(QFile::ReadOnly)) return nullptr;
  QWidget* result = nullptr;
#ifdef VELMORA_HAVE_UITOOLS
  // An unset or non-numeric variable reads as 0, which keeps QUiLoader.
  if (qEnvironmentVariableIntValue("VELMORA_FORM_BUILDER") != 1) {
    _UiLoader loader(base_instance, custom_widgets);
    loader.setWorkingDirectory(folder);
    result = loader.load(&file);
  } else
#endif
  {
    result = build_form(file, folder, base_instance, custom_widgets);
  }
  if (result != nullptr) QMetaObject::connectSlotsByName(result);
  return result;
}
