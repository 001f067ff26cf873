// The steps of start-up around the main window: the values computed once per process and the
// application's style and icon.
#pragma once

#include <QString>

class QApplication;
class QWidget;

// Computes HERE, the middleware presets and LOG_FILE (creating the log folder). Called before
// any Qt object exists.
void init_process_globals();

// The window icon "icon_velmora.ico" in HERE, or an empty text when the file is missing.
QString program_icon_path();

// Sets the "Fusion" style, overriding any style given on the command line or by the platform,
// makes Montenegrin the locale of numbers, sizes and dates, installs the Montenegrin texts of
// Qt's own dialogs (translations.h), and sets the application's icon when its file exists.
void setup_application(QApplication& app);

// Shrinks `window` where main.ui's size is more than its screen's free area holds, leaving room
// for the window manager's frame (a 1366 × 768 office laptop).
void fit_to_screen(QWidget& window);
