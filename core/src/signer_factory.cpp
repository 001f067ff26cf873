#include "src/signer_factory.h"

#include <openssl/crypto.h>

#include "engine/base/hex.h"
#include "engine/base/x509_reader.h"
#include "engine/keys/pkcs11_signer.h"
#include "engine/keys/pkcs12_signer.h"
#include "pades_core/errors.h"
#include "pades_core/pades_core.h"

namespace pades_core {

namespace {

std::optional<std::string> absent_if_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

BuiltSigner build_pkcs12_signer(const CertConfig& cert) {
  std::optional<std::string> password = absent_if_empty(cert.pkcs12_pass);
  std::unique_ptr<engine::Signer> signer;
  try {
    signer = engine::Pkcs12Signer::load(cert.pkcs12_file, password);
  } catch (...) {
    if (password) OPENSSL_cleanse(password->data(), password->size());
    throw;
  }
  if (password) OPENSSL_cleanse(password->data(), password->size());
  if (!signer) throw Error("Neuspjelo učitavanje PKCS#12 fajla (pogrešna lozinka?).");
  return BuiltSigner{nullptr, std::move(signer)};
}

// The signature PIN for a key that demands one per signature: asked of the caller, naming the
// token and the certificate, or else the user PIN.
pkcs11::SignaturePinSource signature_pin_source(const CertConfig& cert,
                                                const pkcs11::Session& session, X509* x509,
                                                const std::string& cert_label) {
  SignaturePinRequest request;
  request.token_label = session.token().label;
  request.token_serial = session.token().serial;
  request.certificate = name_value(subject_parts(x509), "common_name");
  if (request.certificate.empty()) request.certificate = cert_label;
  if (cert.ask_signature_pin)
    return [ask = cert.ask_signature_pin, request] { return ask(request); };
  // The copy lives in the source only until the signer goes away, and is wiped then.
  auto pin = std::shared_ptr<std::string>(new std::string(cert.user_pin), [](std::string* p) {
    if (!p->empty()) OPENSSL_cleanse(p->data(), p->size());
    delete p;
  });
  return [pin]() -> std::optional<std::string> {
    if (pin->empty()) return std::nullopt;
    return *pin;
  };
}

BuiltSigner build_pkcs11_signer(const CertConfig& cert) {
  BuiltSigner built;
  pkcs11::LoginOptions login;
  login.allow_final_try = cert.allow_final_pin_try;
  login.pin_pad_login = true;
  login.expected_serial = cert.token_serial;
  if (!cert.token_serial.empty()) login.expected_label = cert.token_label;
  built.session = pkcs11::Session::open(cert.pkcs11_lib, cert.slot_index,
                                        absent_if_empty(cert.token_label), cert.user_pin, login);
  // A failure from here on leaves through `built`, whose session closes itself.
  engine::ObjectSelector cert_selector, key_selector;
  if (!cert.cert_id_hex.empty()) {
    cert_selector.id = hex_decode(cert.cert_id_hex);
    key_selector.id = _find_private_key_id(*built.session, *cert_selector.id);
  } else {
    cert_selector.label = absent_if_empty(cert.cert_label);
    key_selector.label = absent_if_empty(cert.key_label.empty() ? cert.cert_label : cert.key_label);
  }
  auto signer = std::make_unique<engine::Pkcs11Signer>(*built.session, cert_selector, key_selector);
  if (signer->needs_signature_pin())
    signer->set_signature_pin(
        signature_pin_source(cert, *built.session, signer->certificate(), cert.cert_label));
  built.signer = std::move(signer);
  return built;
}

}  // namespace

BuiltSigner build_signer(const CertConfig& cert) {
  if (cert.mode == "pkcs12") return build_pkcs12_signer(cert);
  if (cert.mode == "pkcs11") return build_pkcs11_signer(cert);
  throw ConfigError("Nepoznat mode certifikata: '" + cert.mode + "'");
}

void close_signer(BuiltSigner& built) noexcept {
  // The signer goes before its session.
  built.signer.reset();
  if (built.session) built.session->close();
  built.session.reset();
}

OpenedKey::OpenedKey() noexcept = default;
OpenedKey::OpenedKey(std::unique_ptr<Parts> parts) noexcept : parts_(std::move(parts)) {}
OpenedKey::~OpenedKey() { close(); }
OpenedKey::OpenedKey(OpenedKey&& other) noexcept = default;

OpenedKey& OpenedKey::operator=(OpenedKey&& other) noexcept {
  if (this != &other) {
    close();
    parts_ = std::move(other.parts_);
  }
  return *this;
}

bool OpenedKey::is_open() const noexcept { return parts_ && parts_->built.signer; }

void OpenedKey::close() noexcept {
  if (!parts_) return;
  close_signer(parts_->built);
  parts_.reset();
}

OpenedKey open_key(const CertConfig& cert) {
  auto parts = std::make_unique<OpenedKey::Parts>();
  parts->built = build_signer(cert);
  return OpenedKey(std::move(parts));
}

void check_key(const CertConfig& cert) { open_key(cert).close(); }

std::vector<unsigned char> _find_private_key_id(pkcs11::Session& session,
                                                const std::vector<unsigned char>& cert_id) {
  // Keys are visible only after login, so without a PIN the certificate's own id is used.
  try {
    if (!session.find_objects(CKO_PRIVATE_KEY, cert_id).empty()) return cert_id;
  } catch (const std::exception&) {
  }
  try {
    const auto keys = session.find_objects(CKO_PRIVATE_KEY);
    if (keys.size() == 1) return session.attribute(keys.front(), CKA_ID);
  } catch (const std::exception&) {
  }
  return cert_id;
}

}  // namespace pades_core
