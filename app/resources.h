// The resource directory of the program (main.ui, icon, licence texts, stamp font).
#pragma once

#include <QString>

// Computes the resource directory; HERE() holds the result, computed once.
QString _resource_dir();
const QString& HERE();
// True when the program runs from an installed package rather than the build tree.
bool is_packaged();
