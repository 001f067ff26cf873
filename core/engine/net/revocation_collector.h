// The validation context that fetches what a long-term signature needs: the certificate chains
// (built from the certificates at hand and AIA caIssuers links, never from a trust list), and
// for every certificate but the roots an OCSP response (signature and CertID checked) or, when
// OCSP cannot be had, a CRL (signature checked). The signers of those responses and CRLs are
// covered too.
#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/net/http_client.h"
#include "engine/net/validation_context.h"

namespace pades_core::engine {

class RevocationCollector : public ValidationContext {
 public:
  explicit RevocationCollector(HttpLimits limits = {});
  // Throws RevocationError when a certificate is revoked or no status can be had for it.
  ValidationData collect(std::span<const unsigned char> cms_der) override;

 private:
  X509* issuer_of(X509* cert);
  void cover(X509* cert, int depth);
  bool try_ocsp(X509* cert, X509* issuer, std::string& why);
  bool try_crl(X509* cert, X509* issuer, std::string& why);
  void add_certificate(X509* cert);
  void add_to_pool(X509Ptr cert);

  HttpLimits limits_;
  std::vector<X509Ptr> pool_;
  std::set<Bytes> covered_;  // DER of certificates whose status is settled
  std::set<Bytes> cert_ders_;
  ValidationData data_;
  std::set<Bytes> ocsp_seen_, crl_seen_;
  std::set<std::string> failed_urls_;  // caIssuers links that failed in this collection
};

}  // namespace pades_core::engine
