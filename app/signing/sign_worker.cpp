#include "signing/sign_worker.h"

#include "base/log.h"

SignWorker::SignWorker(QString in_path, QString out_path, pades_core::OpenedKey key,
                       pades_core::SignConfig sign, QObject* parent)
    : QThread(parent),
      in_path_(std::move(in_path)),
      out_path_(std::move(out_path)),
      key_(std::move(key)),
      sign_(std::move(sign)) {}

void SignWorker::run() {
  // The key serves this one signing: the token is logged out before the window hears the end,
  // so that the next signing finds it free. The worker's copy of the document password is
  // wiped.
  struct CloseAtEnd {
    pades_core::OpenedKey& key;
    pades_core::SignConfig& sign;
    ~CloseAtEnd() {
      key.close();
      pades_core::wipe_secrets(sign);
    }
  };
  pades_core::SignResult result;
  QString failure;
  try {
    CloseAtEnd close_at_end{key_, sign_};
    result = pades_core::sign_pdf(in_path_.toStdString(), out_path_.toStdString(), key_, sign_);
  } catch (const pades_core::SigningCancelled& e) {
    // Not a failure: the user stopped it. Nothing was written.
    log_to_file(QStringLiteral("Potpisivanje prekinuto na zahtjev korisnika."));
    failure = QString::fromStdString(pades_core::error_text(e));
  } catch (const std::exception& e) {
    log_to_file(QStringLiteral("GREŠKA pri potpisivanju:\n") +
                QString::fromStdString(pades_core::full_diagnostic(e)));
    failure = QString::fromStdString(pades_core::error_text(e));
  } catch (...) {
    log_to_file(QStringLiteral("GREŠKA pri potpisivanju:\nnepoznata greška"));
    failure = QStringLiteral("Error: nepoznata greška");
  }
  if (!failure.isEmpty()) {
    emit err(failure);
    return;
  }
  for (const std::string& text : result.warnings) emit warning(QString::fromStdString(text));
  emit ok(out_path_);
}
