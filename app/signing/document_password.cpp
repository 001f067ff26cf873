#include "signing/document_password.h"

#include <QFileInfo>

#include "dialogs/user_dialogs.h"

void wipe_password(QString& password) {
  password.fill(QChar(u'\0'));
  password.clear();
}

QPdfDocument::Error load_asking_password(QPdfDocument& doc, const QString& path,
                                         UserDialogs& dialogs, QWidget* parent, QString& password) {
  wipe_password(password);
  doc.setPassword(QString());
  QPdfDocument::Error error = doc.load(path);
  constexpr int kTries = 3;
  for (int tried = 0; error == QPdfDocument::Error::IncorrectPassword && tried < kTries; ++tried) {
    const QString label = tried == 0
                              ? QStringLiteral(
                                    "Dokument „%1“ je zaštićen lozinkom.\nUnesite lozinku za "
                                    "otvaranje:")
                                    .arg(QFileInfo(path).fileName())
                              : QStringLiteral("Lozinka nije tačna. Unesite lozinku ponovo:");
    std::optional<QString> given =
        dialogs.password(parent, QStringLiteral("Lozinka dokumenta"), label);
    if (!given) break;
    doc.setPassword(*given);
    error = doc.load(path);
    if (error == QPdfDocument::Error::None) password = *given;
    wipe_password(*given);
  }
  if (error != QPdfDocument::Error::None) doc.setPassword(QString());
  return error;
}
