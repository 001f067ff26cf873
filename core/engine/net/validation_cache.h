// What a series of long-term signings with one key shares: the revocation status of each
// certificate (its OCSP response or CRL) and the issuer certificates fetched through caIssuers
// links, so that signing many documents asks each server once per certificate instead of once
// per document. A kept answer serves only while it is still current by the rules that data
// fetched now must meet, and never longer than a set time after it was fetched. Safe to use
// from several signing threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/base/ossl.h"
#include "engine/net/revocation_status.h"

namespace pades_core::engine {

class ValidationCache {
 public:
  explicit ValidationCache(std::chrono::seconds max_reuse = std::chrono::hours(1));

  // The status of `cert` as kept, while current; else what `fetch` gives now, kept when it
  // settles the status (good or revoked). Threads asking for the same certificate wait for
  // one another, so it is fetched once.
  StatusAnswer status(X509* cert, X509* issuer, const std::function<StatusAnswer()>& fetch);

  // Certificates a chain builder found (at hand or fetched); later builders start with them.
  void remember_certificates(const std::vector<X509Ptr>& certificates);
  std::vector<X509Ptr> certificates() const;

 private:
  struct Kept {
    Revocation status = Revocation::Unknown;
    std::optional<std::time_t> revoked_at;
    bool from_ocsp = false;
    Bytes evidence;
    X509Ptr responder;
    std::chrono::steady_clock::time_point fetched;
  };

  std::chrono::seconds max_reuse_;
  mutable std::mutex mutex_;
  std::map<Bytes, Kept> answers_;  // by the certificate's DER
  std::map<Bytes, std::shared_ptr<std::mutex>> fetching_;
  std::vector<X509Ptr> certificates_;
  std::set<Bytes> certificate_ders_;
};

}  // namespace pades_core::engine
