// Opening a PDF that needs a password to be read: the window asks for it with hidden input
// and tries again while the user gives one. The password lives only with the open document
// (never in the settings or the log) and is wiped when that document goes.
#pragma once

#include <QPdfDocument>
#include <QString>

class QWidget;
class UserDialogs;

// Loads `path` into `doc`; when the document needs a password, asks for it (up to three
// times) and, once it opens, leaves the password that opened it in `password` (empty when
// none was needed). Returns the last load error.
QPdfDocument::Error load_asking_password(QPdfDocument& doc, const QString& path,
                                         UserDialogs& dialogs, QWidget* parent, QString& password);

// Overwrites a password's characters and empties it.
void wipe_password(QString& password);
