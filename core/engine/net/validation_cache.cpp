/*
 * Keeps settled revocation answers under the certificate's DER and hands out copies, so repeated
 * lookups avoid a fetch. status() holds a lock of that one certificate for its whole lookup and
 * fetch, while the shared mutex_ is taken only around map accesses, so a slow fetch for one
 * certificate does not hold up the others. A certificate list without duplicates sits beside the
 * answers under the same mutex_.
 */
#include "engine/net/validation_cache.h"

#include "engine/net/certificate_links.h"

namespace pades_core::engine {

namespace {

StatusAnswer answer_from(const Revocation status, const std::optional<std::time_t>& revoked_at,
                         bool from_ocsp, const Bytes& evidence, X509* responder) {
  StatusAnswer answer;
  answer.status = status;
  answer.revoked_at = revoked_at;
  answer.from_ocsp = from_ocsp;
  answer.evidence = evidence;
  if (responder) answer.responder = up_ref(responder);
  return answer;
}

}  // namespace

ValidationCache::ValidationCache(std::chrono::seconds max_reuse) : max_reuse_(max_reuse) {}

StatusAnswer ValidationCache::status(X509* cert, X509* issuer,
                                     const std::function<StatusAnswer()>& fetch) {
  const Bytes der = cert_der(cert);
  std::shared_ptr<std::mutex> turn;
  {
    std::lock_guard lock(mutex_);
    auto& slot = fetching_[der];
    if (!slot) slot = std::make_shared<std::mutex>();
    turn = slot;
  }
  // Taken once mutex_ is free again. A second thread for the same certificate waits here and then
  // finds the first one's answer below; if that fetch threw or gave Unknown, nothing was kept and
  // it fetches for itself.
  std::lock_guard one_fetch(*turn);
  {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(der);
    if (it != answers_.end()) {
      const Kept& kept = it->second;
      StatusAnswer answer = answer_from(kept.status, kept.revoked_at, kept.from_ocsp, kept.evidence,
                                        kept.responder.get());
      // The steady clock keeps changes of the wall clock out of the age. The comparison is strict,
      // so a max_reuse_ of zero turns reuse off.
      const bool young = std::chrono::steady_clock::now() - kept.fetched < max_reuse_;
      if (young && still_current(answer, cert, issuer)) return answer;
      answers_.erase(it);
    }
  }
  StatusAnswer fetched = fetch();
  if (fetched.status != Revocation::Unknown) {
    std::lock_guard lock(mutex_);
    Kept& kept = answers_[der];
    kept.status = fetched.status;
    kept.revoked_at = fetched.revoked_at;
    kept.from_ocsp = fetched.from_ocsp;
    kept.evidence = fetched.evidence;
    kept.responder = fetched.responder ? up_ref(fetched.responder.get()) : nullptr;
    kept.fetched = std::chrono::steady_clock::now();
  }
  return fetched;
}

void ValidationCache::remember_certificates(const std::vector<X509Ptr>& certificates) {
  std::lock_guard lock(mutex_);
  for (const auto& cert : certificates)
    if (certificate_ders_.insert(cert_der(cert.get())).second)
      certificates_.push_back(up_ref(cert.get()));
}

std::vector<X509Ptr> ValidationCache::certificates() const {
  std::lock_guard lock(mutex_);
  std::vector<X509Ptr> copies;
  for (const auto& cert : certificates_) copies.push_back(up_ref(cert.get()));
  return copies;
}

}  // namespace pades_core::engine
