// Whether a private key belongs to a certificate: before signing, by the public part that a
// token shows of its key; after signing, by checking the signature value with the
// certificate's public key. A key that does not belong would give a signature that no one
// can verify, reported as a success.
#pragma once

#include <optional>
#include <span>

#include "engine/base/ossl.h"
#include "pkcs11/session.h"

namespace pades_core::engine {

enum class KeyMatch { Same, Different, Unknown };

// Compares the token key's public part (CKA_MODULUS and CKA_PUBLIC_EXPONENT of an RSA key;
// CKA_EC_POINT of the public key object with the key's CKA_ID for EC) and its type with the
// certificate's public key. Unknown when the token shows too little to tell. Never throws.
KeyMatch token_key_matches(pkcs11::Session& session, CK_OBJECT_HANDLE key, CK_ULONG key_type,
                           X509* cert);

// True when `signature` (RSA PKCS#1 v1.5, or DER ECDSA) over the SHA-256 of `data` verifies
// with the certificate's public key. Never throws.
bool signature_verifies(X509* cert, std::span<const unsigned char> data,
                        std::span<const unsigned char> signature);

}  // namespace pades_core::engine
