// Signer construction: a CertConfig becomes the engine's signer, with the open PKCS#11 session
// that a token signer works through.
#pragma once

#include <memory>
#include <vector>

#include "engine/keys/signer.h"
#include "pades_core/opened_key.h"
#include "pades_core/records.h"
#include "pkcs11/session.h"

namespace pades_core {

// The signer and, for a token, its session. The session must outlive the signer's use; the
// caller closes it (reset() or Session::close()) when signing ends, also after a failure.
// Closing ignores errors. Destroy `signer` before `session` (member order does it).
struct BuiltSigner {
  std::unique_ptr<pkcs11::Session> session;
  std::unique_ptr<engine::Signer> signer;
};

// Builds the signer for `cert.mode` ("pkcs12" or "pkcs11", exactly). Throws ConfigError for
// any other mode ("Nepoznat mode certifikata: '<mode>'") or a bad cert_id_hex; Error
// "Neuspjelo učitavanje PKCS#12 fajla (pogrešna lozinka?)." when the password does not open
// the file; Pkcs12Error and Pkcs11Error from the key source unchanged. On failure no session
// stays open.
BuiltSigner build_signer(const CertConfig& cert);

// Destroys the signer, then logs out (when it was the last login) and closes the session.
// Never throws.
void close_signer(BuiltSigner& built) noexcept;

// The CKA_ID of the private key for the certificate with CKA_ID `cert_id`: `cert_id` when a
// key has it, else the only private key's id, else `cert_id`. Never throws.
std::vector<unsigned char> _find_private_key_id(pkcs11::Session& session,
                                                const std::vector<unsigned char>& cert_id);

// What an OpenedKey holds: one built signer.
struct OpenedKey::Parts {
  BuiltSigner built;
};

}  // namespace pades_core
