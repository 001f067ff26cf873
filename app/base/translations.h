// The Montenegrin texts of Qt's own widgets (file dialogs, message boxes, standard buttons,
// context menus): the program's catalogue "velmora_cnr.qm" in HERE, and where it has no text,
// Qt's Croatian catalogue "qtbase_hr" from Qt's translations folder.
#pragma once

class QCoreApplication;
class QLocale;

// Installs both catalogues that can be loaded; a missing one is skipped without a message (the
// texts stay Qt's English ones). Returns how many were installed.
int install_translations(QCoreApplication& app);

// Montenegrin in Latin script as Qt knows it (Qt has no locale of its own for Montenegrin; the
// Serbian Latin one of Montenegro writes numbers, dates and month names the same way).
QLocale montenegrin_locale();

// Makes montenegrin_locale() the default locale of every QLocale the program and Qt's widgets
// make, whatever the system's locale is (many installations leave it at C).
void use_montenegrin_locale();
