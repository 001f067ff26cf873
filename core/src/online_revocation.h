// What the verifier fetches over the network: revocation data (OCSP from the certificate's
// AIA responders, else the CRLs of its distribution points) and missing issuer certificates
// (AIA caIssuers), with the HTTP client's limits. One verification asks the network a bounded
// number of times within a time budget, and never twice about the same certificate.
#pragma once

#include <chrono>
#include <set>

#include "engine/verify/certificate_validator.h"

namespace pades_core {

class OnlineRevocationFetcher : public engine::OnlineRevocation {
 public:
  void fetch(X509* cert, X509* issuer, engine::RevocationPool& into) noexcept override;
  engine::X509Ptr fetch_issuer(X509* cert) noexcept override;

 private:
  // Whether another request fits the budget; counts it.
  bool may_ask();
  // Whether this certificate was not asked about yet for this purpose; remembers it.
  bool first_time(X509* cert, char purpose);

  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int requests_ = 0;
  std::set<engine::Bytes> asked_;
};

}  // namespace pades_core
