// Documents that reach the window from outside the "Otvori" button: the PDF named on the
// command line (a file manager's "open with" passes it) and PDFs dropped on the window. Both
// go through the same _load_pdf as the button, so they are logged and replace the open
// document the same way.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class Mendrel;
class QMimeData;

// The file named among the program's arguments (the program's own name first, Qt's options
// already taken out by QApplication): the first argument that is not an option, or the first
// after "--"; a file: URL gives its local path. Absent when there is none.
std::optional<QString> pdf_from_arguments(const QStringList& arguments);

// Opens `path` in the window once the event loop runs, that is after start-up has finished
// and the window is shown.
void open_after_start(Mendrel& w, const QString& path);

// The PDF that a drag carries: the first local file among its URLs whose name ends in ".pdf"
// (any letter case). Absent for anything else (text, remote URLs, other files).
std::optional<QString> dropped_pdf(const QMimeData* data);

// Makes the window take PDFs dropped on it; each drop opens its file as "Otvori" would.
void accept_pdf_drops(Mendrel& w);
