// What the verifier fetches over the network: revocation data (OCSP from the certificate's
// AIA responders, else the CRLs of its distribution points) and missing issuer certificates
// (AIA caIssuers), with the HTTP client's limits.
#pragma once

#include "engine/verify/certificate_validator.h"

namespace pades_core {

class OnlineRevocationFetcher : public engine::OnlineRevocation {
 public:
  void fetch(X509* cert, X509* issuer, engine::RevocationPool& into) noexcept override;
  engine::X509Ptr fetch_issuer(X509* cert) noexcept override;
};

}  // namespace pades_core
