#include "resources.h"

#include <QFileInfo>

#include "pades_core/pades_core.h"

QString _resource_dir() { return QString::fromStdString(pades_core::resource_dir()); }

const QString& HERE() {
  static const QString here = _resource_dir();
  return here;
}

bool is_packaged() { return false; }
