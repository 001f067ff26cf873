// Whether a SignerInfo's signature value verifies with a certificate's key. OpenSSL's CMS layer
// checks what it knows (RSA PKCS#1 v1.5 and PSS, ECDSA with SHA-1/SHA-2); the rest is checked
// over the DER of the signed attributes as received, with EVP: Ed25519 and Ed448, ECDSA with
// SHA-3, and ECDSA in the plain format (r‖s) of the BSI algorithm identifiers. Without signed
// attributes the value signs the content's digest itself (RSA PKCS#1 v1.5 and PSS, ECDSA), or,
// for EdDSA, the content.
#pragma once

#include "engine/base/ossl.h"

namespace pades_core::engine {

// What a SignerInfo without signed attributes signs: the digest of its content with its own
// digest algorithm and, when it signs the content itself (EdDSA), that content. Ignored for a
// SignerInfo with signed attributes.
struct SignedContent {
  const Bytes* digest = nullptr;
  const Bytes* bytes = nullptr;
};

// Never throws; false when anything is missing, unknown or wrong.
bool signature_value_verifies(CMS_SignerInfo* si, X509* cert, SignedContent content = {});

// Without signed attributes, the SignerInfo's value signs its content itself rather than a
// digest of it (Ed25519, Ed448): the verification needs the content.
bool signs_content_itself(CMS_SignerInfo* si);

// The SignerInfo carries signed attributes.
bool has_signed_attributes(CMS_SignerInfo* si);

}  // namespace pades_core::engine
