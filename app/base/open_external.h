// Hands a file or folder to the desktop's default application (the Windows shell, or
// "xdg-open" elsewhere). False with an error text when the hand-over fails.
#pragma once

#include <QString>

bool open_with_desktop(const QString& path, QString* error);
