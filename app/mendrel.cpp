#include "mendrel.h"

#include <QCloseEvent>
#include <QPdfDocument>

#include "sign_worker.h"

Mendrel::Mendrel(std::unique_ptr<UserDialogs> dialogs)
    : QMainWindow(nullptr),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtUserDialogs>()) {}

Mendrel::~Mendrel() = default;

void Mendrel::_wire() {}

void Mendrel::_open_external(const QString& path) {
  QString error;
  if (!dialogs_->open_external(path, &error))
    dialogs_->message(this, QMessageBox::Warning, QStringLiteral("Otvori"),
                      QStringLiteral("Ne mogu otvoriti fajl:\n") + error);
}

void Mendrel::_log(const QString&) {}
