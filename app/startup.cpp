#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include "log.h"
#include "presets.h"
#include "resources.h"
#include "translations.h"

void init_process_globals() {
  HERE();
  PKCS11_PRESETS();
  LOG_FILE();
}

QString program_icon_path() {
  const QString path = QDir(HERE()).filePath(QStringLiteral("icon_velmora.ico"));
  return QFileInfo::exists(path) ? path : QString();
}

void setup_application(QApplication& app) {
  QApplication::setStyle(QStringLiteral("Fusion"));
  install_translations(app);
  if (const QString icon = program_icon_path(); !icon.isEmpty()) app.setWindowIcon(QIcon(icon));
}
