// The CMS SignedData of a PAdES signature (ETSI.CAdES.detached, SHA-256): signed attributes
// exactly content-type, message-digest and signing-certificate-v2 (no signing-time; the time is
// in /M), signed by the Signer, certificates = signer plus the chain at hand, detached.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "engine/base/ossl.h"
#include "engine/keys/signer.h"

namespace pades_core::engine {

// Called with the signature value once it exists; returns the DER of a TimeStampToken to add
// as the unsigned attribute signatureTimeStampToken, or nothing.
using UnsignedAttributeHook = std::function<std::optional<Bytes>(const Bytes& signature_value)>;

class CmsSignature {
 public:
  explicit CmsSignature(Signer& signer) : signer_(signer) {}

  // The DER of the SignedData for the SHA-256 `digest` of the signed bytes. Throws
  // PdfSigningError (or the signer's error).
  Bytes build(std::span<const unsigned char> digest, const UnsignedAttributeHook& hook = {});

  // An upper bound of build()'s size, plus `extra` bytes of unsigned attributes.
  size_t max_size(size_t extra = 0);

 private:
  Bytes assemble(std::span<const unsigned char> digest,
                 const std::function<Bytes(const Bytes&)>& sign, const UnsignedAttributeHook& hook);
  Signer& signer_;
};

}  // namespace pades_core::engine
