#include "engine/verify/certificate_validator.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>

namespace pades_core::engine {

namespace {

constexpr int kMaxIssuerFetches = 8;

using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, ossl::Free<OCSP_CERTID_free>>;

std::optional<std::time_t> to_time(const ASN1_TIME* time) {
  std::tm t{};
  if (!time || ASN1_TIME_to_tm(time, &t) != 1) return std::nullopt;
  return timegm(&t);
}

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

}  // namespace

std::string revocation_name(Revocation revocation) {
  switch (revocation) {
    case Revocation::Good:
      return "good";
    case Revocation::Revoked:
      return "revoked";
    case Revocation::Unknown:
      break;
  }
  return "unknown";
}

CertificateValidator::CertificateValidator(const TrustSettings& trust, RevocationPool pool,
                                           OnlineRevocation* online)
    : store_(X509_STORE_new()), pool_(std::move(pool)), online_(online) {
  if (!store_) throw std::bad_alloc();
  if (trust.system_store) X509_STORE_set_default_paths(store_.get());
  for (const std::string& file : trust.anchor_files)
    X509_STORE_load_file(store_.get(), file.c_str());
  ERR_clear_error();
}

X509StackPtr CertificateValidator::untrusted(STACK_OF(X509) * extra) const {
  X509StackPtr out(sk_X509_new_null());
  for (int i = 0; extra && i < sk_X509_num(extra); ++i) {
    X509* cert = sk_X509_value(extra, i);
    X509_up_ref(cert);
    sk_X509_push(out.get(), cert);
  }
  for (const auto& cert : pool_.certificates) {
    X509_up_ref(cert.get());
    sk_X509_push(out.get(), cert.get());
  }
  return out;
}

ChainCheck CertificateValidator::check(X509* leaf, STACK_OF(X509) * extra, std::time_t at,
                                       bool with_revocation) {
  ChainCheck result;
  extra_ = extra;
  X509StoreCtxPtr ctx;
  bool ok = false;
  int error = X509_V_OK;
  // Online, a missing issuer is fetched from the AIA caIssuers link and the chain built again;
  // a bounded number of times, never the same certificate twice.
  for (int attempt = 0;; ++attempt) {
    X509StackPtr others = untrusted(extra);
    ctx.reset(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), leaf, others.get()) != 1) {
      ERR_clear_error();
      result.status = ChainStatus::Failed;
      return result;
    }
    X509_STORE_CTX_set_time(ctx.get(), 0, at);
    ok = X509_verify_cert(ctx.get()) == 1;
    error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (ok || !online_ || attempt >= kMaxIssuerFetches ||
        error != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
      break;
    X509* orphan = X509_STORE_CTX_get_current_cert(ctx.get());
    X509Ptr issuer = orphan ? online_->fetch_issuer(orphan) : nullptr;
    if (!issuer || X509_check_issued(issuer.get(), orphan) != X509_V_OK) break;
    bool known = false;
    for (const auto& cert : pool_.certificates)
      known = known || X509_cmp(cert.get(), issuer.get()) == 0;
    if (known) break;
    pool_.certificates.push_back(std::move(issuer));
  }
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
  Revocation status = offline_status(cert, issuer, revoked_at);
  if (status == Revocation::Unknown && online_) {
    online_->fetch(cert, issuer, pool_);
    status = offline_status(cert, issuer, revoked_at);
  }
  return status;
}

Revocation CertificateValidator::offline_status(X509* cert, X509* issuer,
                                                std::optional<std::time_t>& revoked_at) {
  Revocation status = Revocation::Unknown;
  // The signature's own certificates may hold the responder's issuer.
  X509StackPtr others = untrusted(extra_);
  for (const Bytes& der : pool_.ocsp_responses) {
    const unsigned char* p = der.data();
    OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
      continue;
    OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    if (!basic) continue;
    for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
      OcspCertIdPtr id(OCSP_cert_to_id(md, cert, issuer));
      int state = -1, reason = -1;
      ASN1_GENERALIZEDTIME *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
      if (!id || OCSP_resp_find_status(basic.get(), id.get(), &state, &reason, &revoked,
                                       &this_update, &next_update) != 1)
        continue;
      // Signed by the issuer or by a responder it authorised, under a trusted anchor.
      if (OCSP_basic_verify(basic.get(), others.get(), store_.get(), 0) <= 0) break;
      if (state == V_OCSP_CERTSTATUS_GOOD)
        merge(status, revoked_at, Revocation::Good, std::nullopt);
      else if (state == V_OCSP_CERTSTATUS_REVOKED)
        merge(status, revoked_at, Revocation::Revoked, to_time(revoked));
      break;
    }
  }
  for (const Bytes& der : pool_.crls) {
    const unsigned char* p = der.data();
    X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0)
      continue;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (!key || X509_CRL_verify(crl.get(), key) != 1) continue;
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1)
      merge(status, revoked_at, Revocation::Revoked,
            entry ? to_time(X509_REVOKED_get0_revocationDate(entry)) : std::nullopt);
    else
      merge(status, revoked_at, Revocation::Good, std::nullopt);
  }
  ERR_clear_error();
  return status;
}

}  // namespace pades_core::engine
