// The diagnostic log: a file that keeps every notable step across runs, shared by the GUI
// thread and the signing thread.
#pragma once

#include <QString>

// The log folder: "Velmora" under LOCALAPPDATA or the home directory, created on the way;
// the home directory itself when that folder cannot be made.
QString log_dir();

// The log file's path, computed once per process (the log folder is created then).
const QString& LOG_FILE();

// Appends one time-stamped entry. Any thread; never fails, never reports anything.
void log_to_file(const QString& text);

// The nine-line start-up report of program, runtime and components.
QString environment_report();
