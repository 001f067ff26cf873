// Where the validation data of B-LT and B-LTA comes from: the certificates, OCSP responses and
// CRLs that make the signer's chain (and the time-stamp authority's) checkable later. The
// engine writes what it returns into the /DSS of a further incremental update.
#pragma once

#include <span>
#include <vector>

#include "engine/base/ossl.h"

namespace pades_core::engine {

struct ValidationData {
  std::vector<Bytes> certificates;    // DER
  std::vector<Bytes> ocsp_responses;  // DER OCSPResponse
  std::vector<Bytes> crls;            // DER
};

class ValidationContext {
 public:
  virtual ~ValidationContext() = default;
  // Collects the data for every certificate of the chains found in the given CMS signature
  // (signer and, if it holds one, the signature time-stamp's). Throws RevocationError when a
  // certificate is revoked or its status cannot be had.
  virtual ValidationData collect(std::span<const unsigned char> cms_der) = 0;
};

}  // namespace pades_core::engine
