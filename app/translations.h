// The Montenegrin texts of Qt's own widgets (file dialogs, message boxes, standard buttons,
// context menus): the program's catalogue "velmora_cnr.qm" in HERE, and where it has no text,
// Qt's Croatian catalogue "qtbase_hr" from Qt's translations folder.
#pragma once

class QCoreApplication;

// Installs both catalogues that can be loaded; a missing one is skipped without a message (the
// texts stay Qt's English ones). Returns how many were installed.
int install_translations(QCoreApplication& app);
