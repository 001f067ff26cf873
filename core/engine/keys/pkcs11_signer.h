// The signer for a key on a PKCS#11 token. It works through an open session that its caller
// owns and keeps open for as long as the signer is used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/keys/signer.h"
#include "pkcs11/session.h"

namespace pades_core::engine {

// How an object is found: by CKA_ID, by CKA_LABEL, or (neither) left to the signer.
struct ObjectSelector {
  std::optional<std::vector<unsigned char>> id;
  std::optional<std::string> label;
};

class Pkcs11Signer : public Signer {
 public:
  // Finds the certificate and the private key on the session's token. A certificate chosen by
  // nothing is the first one with a private key of the same CKA_ID; a key chosen by nothing is
  // the one with the certificate's CKA_ID. Throws Pkcs11Error: "could not find certificate
  // (...)", "could not find private key (...)", a key whose public part is not the
  // certificate's ("ne odgovara izabranom certifikatu"), or the CKR_ name of a failing call.
  Pkcs11Signer(pkcs11::Session& session, const ObjectSelector& cert, const ObjectSelector& key);

  // True when the key demands a login of its own for every signature
  // (CKA_ALWAYS_AUTHENTICATE); then sign_sha256 asks `signature_pin` between C_SignInit and
  // C_Sign (a PIN-pad reader is never asked: the PIN is typed on it).
  bool needs_signature_pin() const { return always_authenticate_; }
  void set_signature_pin(pkcs11::SignaturePinSource source) { signature_pin_ = std::move(source); }

  X509* certificate() const override { return cert_.get(); }
  const std::vector<X509Ptr>& chain() const override { return chain_; }
  KeyType key_type() const override { return key_type_; }
  // Hashes here and signs the digest on the token when the token cannot hash (SoftHSM has no
  // CKM_ECDSA_SHA256); an ECDSA result r||s is returned DER-encoded.
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override;
  size_t max_signature_size() const override;

 private:
  pkcs11::Session& session_;
  X509Ptr cert_;
  std::vector<X509Ptr> chain_;
  KeyType key_type_ = KeyType::Rsa;
  CK_OBJECT_HANDLE key_ = CK_INVALID_HANDLE;
  CK_MECHANISM_TYPE mechanism_ = CKM_SHA256_RSA_PKCS;
  bool always_authenticate_ = false;
  pkcs11::SignaturePinSource signature_pin_;
};

}  // namespace pades_core::engine
