#include "window/mendrel.h"

#include <QDialog>

#include "base/resources.h"
#include "dialogs/about_dialogs.h"

void Mendrel::show_about() {
  auto dialog = make_about_dialog(this, HERE(), [this] { show_licenses(); });
  dialogs().exec_dialog(dialog.get());
}

void Mendrel::show_licenses() {
  // Parented to the main window, not to the about dialog, which stays open beneath it.
  auto dialog = make_licenses_dialog(this, HERE(), [this] { _open_external(HERE()); });
  dialogs().exec_dialog(dialog.get());
}
