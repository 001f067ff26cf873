#include "window/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QWidget>

#include "base/log.h"
#include "base/resources.h"
#include "base/translations.h"
#include "signing/presets.h"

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
  use_montenegrin_locale();
  install_translations(app);
  if (const QString icon = program_icon_path(); !icon.isEmpty()) app.setWindowIcon(QIcon(icon));
}

void fit_to_screen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  // The frame is not known before the window is shown: a title bar and borders of this size.
  const QSize frame(16, 40);
  const QSize room = screen->availableGeometry().size() - frame;
  window.resize(window.size().boundedTo(room).expandedTo(window.minimumSizeHint()));
}
