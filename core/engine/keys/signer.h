// The signer that the engine signs with: a certificate, the chain at hand, and a private-key
// operation. Made from a PKCS#12 file or from a PKCS#11 token (signer construction).
#pragma once

#include <span>
#include <vector>

#include "engine/base/ossl.h"

namespace pades_core::engine {

enum class KeyType { Rsa, Ec };

class Signer {
 public:
  virtual ~Signer() = default;
  // The signing certificate; never null.
  virtual X509* certificate() const = 0;
  // Further certificates at hand (intermediates, root), without the signing certificate.
  virtual const std::vector<X509Ptr>& chain() const = 0;
  virtual KeyType key_type() const = 0;
  // Hashes `data` with SHA-256 and signs the digest: RSA PKCS#1 v1.5, or ECDSA with the
  // signature DER-encoded (Ecdsa-Sig-Value). Throws on failure.
  virtual std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) = 0;
  // An upper bound of the signature's size in bytes (for reserving /Contents).
  virtual size_t max_signature_size() const = 0;
};

}  // namespace pades_core::engine
