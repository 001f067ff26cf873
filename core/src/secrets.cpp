#include <openssl/crypto.h>

#include "pades_core/extension.h"
#include "pades_core/records.h"

namespace pades_core {

namespace {

void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

void wipe_secrets(CertConfig& cert) {
  wipe(cert.user_pin);
  wipe(cert.pkcs12_pass);
  cert.ask_signature_pin = nullptr;
}

void wipe_secrets(SignConfig& sign) { wipe(sign.pdf_password); }

void wipe_secrets(ExtendConfig& config) { wipe(config.pdf_password); }

}  // namespace pades_core
