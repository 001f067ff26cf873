// Revocation data fetched over the network for the verifier: OCSP from the certificate's
// AIA responders, else the CRLs of its distribution points, with the HTTP client's limits.
#pragma once

#include "engine/verify/certificate_validator.h"

namespace pades_core {

class OnlineRevocationFetcher : public engine::OnlineRevocation {
 public:
  void fetch(X509* cert, X509* issuer, engine::RevocationPool& into) noexcept override;
};

}  // namespace pades_core
