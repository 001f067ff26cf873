#include "engine/verify/certificate_validator.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/utf8_path.h"
#include "engine/net/certificate_links.h"
#include "engine/verify/system_trust.h"

namespace pades_core::engine {

namespace {

// Revoked wins over good; the earliest revocation time is kept.
void merge(Revocation& into, std::optional<std::time_t>& at, Revocation status,
           std::optional<std::time_t> when) {
  if (status == Revocation::Revoked) {
    if (into != Revocation::Revoked || (when && (!at || *when < *at))) at = when;
    into = Revocation::Revoked;
  } else if (status == Revocation::Good && into == Revocation::Unknown) {
    into = Revocation::Good;
  }
}

// The PEM certificates and CRLs of a trust file, opened by its UTF-8 path (OpenSSL's own file
// loading takes the narrow path, which on Windows is the ANSI code page's). A file that cannot
// be read, or is larger than any list of roots, adds nothing.
void load_trust_file(X509_STORE* store, const std::string& path) {
  constexpr std::uint64_t kMaxTrustFile = 32u << 20;
  const std::optional<std::string> read = read_whole_file(path, kMaxTrustFile);
  if (!read) return;
  const std::string& text = *read;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  STACK_OF(X509_INFO)* infos =
      bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509) X509_STORE_add_cert(store, info->x509);
    if (info->crl) X509_STORE_add_crl(store, info->crl);
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

}  // namespace

CertificateValidator::CertificateValidator(const TrustSettings& trust, RevocationPool pool,
                                           HttpLimits limits, bool online)
    : store_(X509_STORE_new()), pool_(std::move(pool)), chains_(limits, online) {
  if (!store_) throw std::bad_alloc();
  for (const std::string& file : trust.anchor_files) load_trust_file(store_.get(), file);
  // After the user's anchors: the system's roots of the same subjects join them.
  if (trust.system_store) add_system_roots(store_.get());
  for (X509Ptr& cert : pool_.certificates) chains_.add(std::move(cert));
  pool_.certificates.clear();
  ERR_clear_error();
}

bool CertificateValidator::anchor_issued(X509* cert) const {
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  X509* issuer = nullptr;
  const bool found = ctx && X509_STORE_CTX_init(ctx.get(), store_.get(), cert, nullptr) == 1 &&
                     X509_STORE_CTX_get1_issuer(&issuer, ctx.get(), cert) == 1;
  X509_free(issuer);
  ERR_clear_error();
  return found;
}

X509StackPtr CertificateValidator::untrusted() const {
  X509StackPtr out(sk_X509_new_null());
  for (int i = 0; extra_ && i < sk_X509_num(extra_); ++i) {
    X509* cert = sk_X509_value(extra_, i);
    X509_up_ref(cert);
    if (!out || !sk_X509_push(out.get(), cert)) X509_free(cert);
  }
  for (const auto& cert : chains_.certificates()) {
    X509_up_ref(cert.get());
    if (!out || !sk_X509_push(out.get(), cert.get())) X509_free(cert.get());
  }
  return out;
}

ChainCheck CertificateValidator::check(X509* leaf, STACK_OF(X509) * extra, std::time_t at,
                                       bool with_revocation) {
  ChainCheck result;
  // The signature's own certificates serve this check only: a file of many signatures cannot
  // grow what every later check searches.
  extra_ = extra;
  // The issuers a trust anchor does not supply come from the certificates at hand or, online,
  // the caIssuers links.
  chains_.chain_above(
      leaf, [this](X509* cert) { return anchor_issued(cert); }, extra);
  X509StackPtr others = untrusted();
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), leaf, others.get()) != 1) {
    ERR_clear_error();
    result.status = ChainStatus::Failed;
    return result;
  }
  X509_STORE_CTX_set_time(ctx.get(), 0, at);
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  const int error = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (X509StackPtr built{X509_STORE_CTX_get1_chain(ctx.get())}) {
    for (int i = 0; i < sk_X509_num(built.get()); ++i)
      result.chain.push_back(up_ref(sk_X509_value(built.get(), i)));
  }
  if (result.chain.empty()) result.chain.push_back(up_ref(leaf));
  if (!ok) {
    switch (error) {
      case X509_V_ERR_CERT_HAS_EXPIRED:
        result.status = ChainStatus::Expired;
        break;
      case X509_V_ERR_CERT_NOT_YET_VALID:
        result.status = ChainStatus::NotYetValid;
        break;
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        result.status = ChainStatus::NoChain;
        break;
      default:
        result.status = ChainStatus::Failed;
    }
    return result;
  }
  result.status = ChainStatus::Trusted;
  if (!with_revocation) return result;
  X509StackPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
  const int n = chain ? sk_X509_num(chain.get()) : 0;
  // Every certificate but the anchor needs its status; the worst one decides.
  current_ = &result;
  struct Done {
    ChainCheck*& current;
    ~Done() { current = nullptr; }
  } done{current_};
  Revocation overall = Revocation::Good;
  for (int i = 0; i + 1 < n; ++i) {
    std::optional<std::time_t> when;
    const Revocation status =
        status_of(sk_X509_value(chain.get(), i), sk_X509_value(chain.get(), i + 1), when);
    if (status == Revocation::Revoked)
      merge(overall, result.revoked_at, status, when);
    else if (status == Revocation::Unknown && overall == Revocation::Good)
      overall = Revocation::Unknown;
  }
  result.revocation = n > 1 ? overall : Revocation::Unknown;
  return result;
}

Revocation CertificateValidator::status_of(X509* cert, X509* issuer,
                                           std::optional<std::time_t>& revoked_at) {
  Revocation status = kept_status(cert, issuer, revoked_at);
  if (status != Revocation::Unknown || !chains_.online()) return status;
  const Bytes key = cert_der(cert);
  auto it = fetched_.find(key);
  if (it == fetched_.end())
    it = fetched_.emplace(key, fetch_status(chains_, cert, issuer, store_.get(), extra_)).first;
  if (current_ && it->second.status != Revocation::Unknown && !it->second.evidence.empty())
    current_->revocation_data.push_back({it->second.evidence, it->second.from_ocsp, true});
  if (it->second.status == Revocation::Revoked)
    merge(status, revoked_at, Revocation::Revoked, it->second.revoked_at);
  else
    status = it->second.status;
  return status;
}

Revocation CertificateValidator::kept_status(X509* cert, X509* issuer,
                                             std::optional<std::time_t>& revoked_at) {
  Revocation status = Revocation::Unknown;
  // The signature's own certificates may hold the responder's issuer.
  X509StackPtr others = untrusted();
  for (const Bytes& der : pool_.ocsp_responses) {
    const StatusAnswer answer =
        ocsp_status(der, cert, issuer, others.get(), store_.get(), Freshness::Kept);
    merge(status, revoked_at, answer.status, answer.revoked_at);
    if (current_ && answer.status != Revocation::Unknown)
      current_->revocation_data.push_back({der, true, false});
  }
  for (const Bytes& der : pool_.crls) {
    const StatusAnswer answer = crl_status(der, cert, issuer, Freshness::Kept);
    merge(status, revoked_at, answer.status, answer.revoked_at);
    if (current_ && answer.status != Revocation::Unknown)
      current_->revocation_data.push_back({der, false, false});
  }
  ERR_clear_error();
  return status;
}

}  // namespace pades_core::engine
