#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "base/log.h"
#include "window/mendrel.h"
#include "window/open_request.h"
#include "window/startup.h"

int main(int argc, char** argv) {
  init_process_globals();
  // Qt's own options (-style, -platform, ...) pass through; the one argument of the program's
  // own is a PDF to open (what a file manager's "open with" passes).
  QApplication app(argc, argv);
  setup_application(app);

  std::unique_ptr<Mendrel> window;
  try {
    window = std::make_unique<Mendrel>();
  } catch (const std::exception& e) {
    // Without a complete main.ui there is no window to work in.
    const QString text =
        QStringLiteral("Ne mogu napraviti prozor programa:\n") + QString::fromUtf8(e.what());
    log_to_file(text);
    QMessageBox::critical(nullptr, QStringLiteral("Velmora"), text);
    return 1;
  }
  if (const QString icon = program_icon_path(); !icon.isEmpty()) window->setWindowIcon(QIcon(icon));
  fit_to_screen(*window);
  window->show();
  if (const auto file = pdf_from_arguments(QCoreApplication::arguments()))
    open_after_start(*window, *file);
  return app.exec();
}
