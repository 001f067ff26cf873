// Issuer chains for the signer and the B-LT collector alike: built from the certificates at
// hand (a signature's, a /DSS) and, online, the AIA caIssuers links. A chain walk never visits
// a certificate twice and stops at a length limit, so two CAs that name each other, or a link
// that serves a new certificate each time, cannot hold it. All network work of one builder
// (caIssuers, OCSP, CRL) shares one time budget, a request limit and a cache of links that
// failed.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ossl.h"
#include "engine/net/http_client.h"

namespace pades_core::engine {

class ChainBuilder {
 public:
  // The longest chain walked above a certificate.
  static constexpr int kMaxChainLength = 10;

  // `limits` bound every exchange; without a deadline, one is set a minute from now. Offline,
  // the builder never touches the network.
  ChainBuilder(HttpLimits limits, bool online);

  // A certificate at hand; duplicates are kept once.
  void add(X509Ptr cert);
  const std::vector<X509Ptr>& certificates() const { return pool_; }

  // The issuer of `cert` among `extra` (the certificates of one signature, not kept) and the
  // certificates at hand, else (online) from its caIssuers links; null when none is had.
  X509* issuer_of(X509* cert, STACK_OF(X509) * extra = nullptr);

  // The certificates above `cert`, nearest first: up to a self-signed one, up to one whose
  // issuer `known` says is had elsewhere (a trust anchor), or up to where no issuer is found.
  std::vector<X509*> chain_above(X509* cert, const std::function<bool(X509*)>& known = {},
                                 STACK_OF(X509) * extra = nullptr);

  // One exchange within the budget (a GET when content_type is empty). Throws HttpFailure when
  // offline, past the deadline or the request limit, for a link that failed before (without
  // asking again), or when the exchange fails (the link is remembered as failed).
  Bytes exchange(const std::string& url, const std::string& content_type, const Bytes& body);

  bool online() const { return online_; }

 private:
  X509* issuer_at_hand(X509* cert, STACK_OF(X509) * extra) const;
  X509* issuer_fetched(X509* cert);

  HttpLimits limits_;
  bool online_;
  int requests_ = 0;
  std::vector<X509Ptr> pool_;
  std::set<Bytes> pool_ders_;
  std::set<std::string> failed_urls_;
};

}  // namespace pades_core::engine
