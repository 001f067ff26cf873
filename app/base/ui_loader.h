// Builds a window from a Qt Designer file at run time, into a widget that already exists.
#pragma once

#include <QString>
#include <QUiLoader>
#include <functional>
#include <map>

// A QUiLoader that returns the base instance for the top-level widget and knows our own
// widget classes (PageLabel). Every named widget keeps its object name, so the base
// instance reaches it with findChild.
class _UiLoader : public QUiLoader {
  Q_OBJECT

 public:
  using Factory = std::function<QWidget*(QWidget* parent)>;
  _UiLoader(QWidget* base_instance, std::map<QString, Factory> custom_widgets);

  QWidget* createWidget(const QString& class_name, QWidget* parent = nullptr,
                        const QString& name = QString()) override;

 private:
  QWidget* base_instance_;
  std::map<QString, Factory> custom_widgets_;
};

// Loads the .ui file into base_instance (or a new widget when it is null) and returns the
// top-level widget; null when the file cannot be read or built.
QWidget* load_ui(const QString& path, QWidget* base_instance);
