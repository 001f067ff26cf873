// Gathers, while one signature is verified, the objects the verification used (each once, by
// its SHA-256 digest, with where it came from) into the ValidationFacts of a report.
#pragma once

#include <set>
#include <string>

#include "engine/base/ossl.h"
#include "engine/verify/certificate_validator.h"
#include "pades_core/validation_facts.h"

namespace pades_core::engine {

// The SHA-256 digest of `der`, 32 raw bytes.
std::string sha256_of(const unsigned char* data, std::size_t size);

class FactsCollector {
 public:
  // `signature_certs`: the certificates the signature's CMS carries; `document_certs`: the
  // digests of the /DSS certificates. Both must outlive the collector.
  FactsCollector(ValidationFacts& facts, STACK_OF(X509) * signature_certs,
                 const std::set<std::string>& document_certs);

  // Adds an object once and gives its index.
  std::size_t add(ObjectKind kind, const Bytes& der, ObjectSource source);
  // A certificate, its source told by where it was found; `anchor`: it is a trusted root.
  std::size_t certificate(X509* cert, bool anchor = false);
  // The chain of a check (the anchor last when trusted) and the revocation data it used;
  // the indexes of the chain's certificates.
  std::vector<std::size_t> chain(const ChainCheck& check);

 private:
  ValidationFacts& facts_;
  STACK_OF(X509) * signature_certs_;
  const std::set<std::string>& document_certs_;
};

}  // namespace pades_core::engine
