/*
 * Finds issuers for certificates and walks chains upwards, looking in memory first and on the
 * network second. The pool owns what is added or fetched, so raw pointers into it stay valid while
 * the builder lives; pointers taken from extra depend on that stack's owner instead. Downloads
 * pass through exchange, which applies the request count, the deadline and the set of failed
 * links.
 */
#include "engine/net/chain_builder.h"

#include "engine/net/certificate_links.h"

namespace pades_core::engine {

namespace {

// Far more than any real chain with its responders needs; a hostile file that names many
// certificates cannot make one verification or signing ask the network without end.
constexpr int kMaxRequests = 64;
constexpr auto kDefaultBudget = std::chrono::seconds(60);

}  // namespace

ChainBuilder::ChainBuilder(HttpLimits limits, bool online) : limits_(limits), online_(online) {
  limits_.max_body = std::max<size_t>(limits_.max_body, 16u << 20);  // CRLs can be large
  // The default budget runs from construction, not from the first request. From here on a deadline
  // is set, so exchange can dereference it without a test.
  if (!limits_.deadline) limits_.deadline = std::chrono::steady_clock::now() + kDefaultBudget;
}

void ChainBuilder::add(X509Ptr cert) {
  if (!cert) return;
  // The DER is computed before the move; a certificate whose DER is already in the set is freed on
  // return.
  if (pool_ders_.insert(cert_der(cert.get())).second) pool_.push_back(std::move(cert));
}

Bytes ChainBuilder::exchange(const std::string& url, const std::string& content_type,
                             const Bytes& body) {
  if (!online_) throw HttpFailure{"offline: " + url};
  if (!is_http_url(url)) throw HttpFailure{"not an http address: " + url};
  if (failed_urls_.contains(url)) throw HttpFailure{url + " failed before"};
  if (requests_ >= kMaxRequests || std::chrono::steady_clock::now() >= *limits_.deadline)
    throw HttpFailure{"network time budget used up (timed out) before " + url};
  // The refusals above cost no request; one that starts counts even if it then fails.
  ++requests_;
  try {
    return http_exchange(url, content_type, body, limits_);
  } catch (const HttpFailure&) {
    // A cancelled signing is not an HttpFailure, so it passes through without marking the link as
    // failed.
    failed_urls_.insert(url);
    throw;
  }
}

X509* ChainBuilder::issuer_at_hand(X509* cert, STACK_OF(X509) * extra) const {
  for (int i = 0; extra && i < sk_X509_num(extra); ++i) {
    X509* candidate = sk_X509_value(extra, i);
    if (candidate != cert && X509_check_issued(candidate, cert) == X509_V_OK) return candidate;
  }
  for (const auto& candidate : pool_)
    if (candidate.get() != cert && X509_check_issued(candidate.get(), cert) == X509_V_OK)
      return candidate.get();
  return nullptr;
}

X509* ChainBuilder::issuer_fetched(X509* cert) {
  if (!online_) return nullptr;
  for (const std::string& url : aia_urls(cert, NID_ad_ca_issuers)) {
    try {
      X509Ptr fetched = parse_any_cert(exchange(url, "", {}));
      if (!fetched || X509_check_issued(fetched.get(), cert) != X509_V_OK) continue;
      // add takes ownership and may drop the certificate as a duplicate, so the pooled one is
      // found again by its DER.
      const Bytes der = cert_der(fetched.get());
      add(std::move(fetched));
      for (const auto& have : pool_)
        if (cert_der(have.get()) == der) return have.get();
    } catch (const HttpFailure&) {
      // Another link may still serve; without any the chain ends here.
    }
  }
  ossl::drain_errors();
  return nullptr;
}

X509* ChainBuilder::issuer_of(X509* cert, STACK_OF(X509) * extra) {
  X509* issuer = issuer_at_hand(cert, extra);
  return issuer ? issuer : issuer_fetched(cert);
}

std::vector<X509*> ChainBuilder::chain_above(X509* cert, const std::function<bool(X509*)>& known,
                                             STACK_OF(X509) * extra) {
  std::vector<X509*> chain;
  std::set<Bytes> visited{cert_der(cert)};
  X509* at = cert;
  while (static_cast<int>(chain.size()) < kMaxChainLength && !self_signed(at)) {
    X509* up = issuer_at_hand(at, extra);
    // The network only for an issuer that is neither at hand nor had elsewhere.
    if (!up && online_ && !(known && known(at))) up = issuer_fetched(at);
    // If A and B name each other, the walk from A adds B, then fails to insert A again, and the
    // chain ends as just B.
    if (!up || !visited.insert(cert_der(up)).second) break;
    chain.push_back(up);
    at = up;
  }
  ossl::drain_errors();
  return chain;
}

}  // namespace pades_core::engine
