#include "base/resources.h"

#include <QDir>
#include <QFileInfo>

#include "pades_core/pades_core.h"

QString _resource_dir() {
  // The core finds the same folder for the stamp font, so both look at the executable.
  return QDir::toNativeSeparators(
      QFileInfo(QString::fromStdString(pades_core::resource_dir())).absoluteFilePath());
}

const QString& HERE() {
  static const QString here = _resource_dir();
  return here;
}

bool _is_build_tree(const QString& dir) {
  return QFileInfo(QDir(dir).filePath(QString::fromLatin1(BUILD_TREE_MARKER))).isFile();
}

bool is_packaged() {
  static const bool packaged = !_is_build_tree(HERE());
  return packaged;
}
