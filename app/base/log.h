// The diagnostic log: a file that keeps every notable step across runs, shared by the GUI
// thread and the signing thread.
#pragma once

#include <QString>
#include <functional>
#include <string>

// The log folder: "Velmora" under LOCALAPPDATA or the home directory, created on the way;
// the home directory itself when that folder cannot be made.
QString log_dir();

// The log file's path, computed once per process (the log folder is created then).
const QString& LOG_FILE();

// Appends one time-stamped entry to LOG_FILE. Any thread; never fails, never reports anything.
void log_to_file(const QString& text) noexcept;

// The nine-line start-up report of program, runtime and components. Never fails.
QString environment_report();

// One component line of the report: "  name: version", "ok" for an empty version, or
// "NEDOSTUPAN (kind)" when the query throws.
QString _component_line(const QString& name, const std::function<std::string()>& version);
