// The validation context that fetches what a long-term signature needs: the certificate chains
// (built by the chain builder from the certificates at hand and AIA caIssuers links, never
// from a trust list), and for every certificate but the roots an OCSP response or, when OCSP
// cannot be had, a CRL, both checked as the verifier checks them. The signers of those
// responses are covered too. Signings of one series share a validation cache, so each
// certificate's status is fetched once for the series.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/net/chain_builder.h"
#include "engine/net/http_client.h"
#include "engine/net/revocation_status.h"
#include "engine/net/validation_cache.h"
#include "engine/net/validation_context.h"

namespace pades_core::engine {

class RevocationCollector : public ValidationContext {
 public:
  // `cache`, when given, is asked before any OCSP responder or CRL server and keeps what they
  // answer; the certificates found along the way go into it too.
  explicit RevocationCollector(HttpLimits limits = {},
                               std::shared_ptr<ValidationCache> cache = nullptr);
  // Throws RevocationError when a certificate is revoked or no status can be had for it.
  ValidationData collect(std::span<const unsigned char> cms_der) override;

  // The same for several signatures at once (each certificate covered once), for a document
  // that may already hold validation data: a certificate in `kept` is not returned again, and
  // one whose status `kept`'s OCSP responses or CRLs give is not asked about, so only what is
  // missing is fetched and returned. Throws as collect().
  ValidationData collect_all(const std::vector<Bytes>& cms_ders, const ValidationData& kept);

 private:
  void gather_signers(std::span<const unsigned char> cms_der, std::vector<X509Ptr>& leaves);
  void cover(X509* cert, int depth);
  void add_certificate(X509* cert);

  HttpLimits limits_;
  std::shared_ptr<ValidationCache> cache_;
  std::optional<ChainBuilder> chains_;  // one per collection
  std::set<Bytes> covered_;             // DER of certificates whose status is settled
  std::set<Bytes> cert_ders_;
  ValidationData data_;
  std::set<Bytes> ocsp_seen_, crl_seen_;
  const ValidationData* kept_ = nullptr;  // during collect_all
};

}  // namespace pades_core::engine
