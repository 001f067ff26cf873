#include "sign_worker.h"

#include "log.h"

SignWorker::SignWorker(QString in_path, QString out_path, pades_core::CertConfig cert,
                       pades_core::SignConfig sign, QObject* parent)
    : QThread(parent),
      in_path_(std::move(in_path)),
      out_path_(std::move(out_path)),
      cert_(std::move(cert)),
      sign_(std::move(sign)) {}

void SignWorker::run() {
  // The worker's copy of the PIN and password lives only for this one signing.
  struct WipeAtEnd {
    pades_core::CertConfig& cert;
    pades_core::SignConfig& sign;
    ~WipeAtEnd() {
      pades_core::wipe_secrets(cert);
      pades_core::wipe_secrets(sign);
    }
  } wipe_at_end{cert_, sign_};
  pades_core::SignResult result;
  try {
    result = pades_core::sign_pdf(in_path_.toStdString(), out_path_.toStdString(), cert_, sign_);
  } catch (const pades_core::SigningCancelled& e) {
    // Not a failure: the user stopped it. Nothing was written.
    log_to_file(QStringLiteral("Potpisivanje prekinuto na zahtjev korisnika."));
    emit err(QString::fromStdString(pades_core::error_text(e)));
    return;
  } catch (const std::exception& e) {
    log_to_file(QStringLiteral("GREŠKA pri potpisivanju:\n") +
                QString::fromStdString(pades_core::full_diagnostic(e)));
    emit err(QString::fromStdString(pades_core::error_text(e)));
    return;
  } catch (...) {
    log_to_file(QStringLiteral("GREŠKA pri potpisivanju:\nnepoznata greška"));
    emit err(QStringLiteral("Error: nepoznata greška"));
    return;
  }
  for (const std::string& text : result.warnings) emit warning(QString::fromStdString(text));
  emit ok(out_path_);
}
