#include "signing/key_opener.h"

#include "base/log.h"

KeyOpener::KeyOpener(pades_core::CertConfig cert, QObject* parent)
    : QThread(parent), cert_(std::move(cert)) {}

KeyOpener::~KeyOpener() { wait(); }

void KeyOpener::run() {
  // The copy of the PIN lives only until the login.
  struct WipeAtEnd {
    pades_core::CertConfig& cert;
    ~WipeAtEnd() { pades_core::wipe_secrets(cert); }
  } wipe_at_end{cert_};
  try {
    key_ = pades_core::open_key(cert_);
  } catch (const std::exception& e) {
    log_to_file(QStringLiteral("GREŠKA pri otvaranju ključa:\n") +
                QString::fromStdString(pades_core::full_diagnostic(e)));
    emit failed(QString::fromStdString(pades_core::error_text(e)));
    return;
  } catch (...) {
    log_to_file(QStringLiteral("GREŠKA pri otvaranju ključa:\nnepoznata greška"));
    emit failed(QStringLiteral("Error: nepoznata greška"));
    return;
  }
  emit opened();
}
