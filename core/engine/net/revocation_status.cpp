/*
 * Determines whether a certificate is good or revoked from OCSP responses and CRLs. fetch_status()
 * gets them through the chain builder and kept_status() takes them from stored data, but both pass
 * them to ocsp_status() and crl_status(), which differ in strictness only by the Freshness
 * argument. A check that fails leaves the status Unknown with a reason in `why`, and the caller
 * moves on to the next source; the first Good or Revoked ends the search. still_current() later
 * judges just the dates of evidence that was accepted before.
 */
#include "engine/net/revocation_status.h"

#include "engine/base/civil_time.h"
#include "engine/net/certificate_links.h"

namespace pades_core::engine {

namespace {

using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, ossl::Free<OCSP_CERTID_free>>;

// An OCSP response that does not echo our nonce and gives no nextUpdate is current for a week.
constexpr long kMaxOcspAgeWithoutNonce = 7L * 24 * 60 * 60;
// Clocks of responders and of this machine may differ by this much.
constexpr long kClockSkew = 300;

// A missing or unreadable time gives no value. The broken-down time is in UTC, so it must not be
// converted as local time.
std::optional<std::time_t> to_time(const ASN1_TIME* time) {
  std::tm t{};
  if (!time || ASN1_TIME_to_tm(time, &t) != 1) return std::nullopt;
  return static_cast<std::time_t>(utc_seconds_of(t));
}

// With a null output pointer the I2d function allocates the buffer itself, hence the OPENSSL_free
// after copying. An encoding failure gives empty bytes.
template <typename T, int (*I2d)(const T*, unsigned char**)>
Bytes der_of(T* object) {
  unsigned char* out = nullptr;
  const int len = I2d(object, &out);
  if (len <= 0) return {};
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

// The store takes its own references and is a snapshot: a root the builder learns later is not in
// it. It is null if it could not be allocated.
X509StorePtr roots_of(const ChainBuilder& builder) {
  X509StorePtr store(X509_STORE_new());
  for (const auto& cert : builder.certificates())
    if (store && self_signed(cert.get())) X509_STORE_add_cert(store.get(), cert.get());
  return store;
}

// Each certificate gets an extra reference because the returned stack releases its elements. When
// a push fails, that reference is given back at once.
X509StackPtr stack_of(const ChainBuilder& builder, STACK_OF(X509) * extra) {
  X509StackPtr stack(sk_X509_new_null());
  for (int i = 0; extra && i < sk_X509_num(extra); ++i) {
    X509* cert = sk_X509_value(extra, i);
    X509_up_ref(cert);
    if (!stack || !sk_X509_push(stack.get(), cert)) X509_free(cert);
  }
  for (const auto& cert : builder.certificates()) {
    X509_up_ref(cert.get());
    if (!stack || !sk_X509_push(stack.get(), cert.get())) X509_free(cert.get());
  }
  return stack;
}

// The failure of one answer without its leading separator.
std::string reason(const StatusAnswer& answer) {
  // Turns "; is not a CRL" into "is not a CRL", so that fetch_status() can put the address in
  // front of it.
  return answer.why.size() > 2 ? answer.why.substr(2) : "gave no status";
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

// The checks run in a fixed order: response status, nonce, CertID, signature, dates, and only then
// the state itself. Evidence and responder are filled in only for Good or Revoked, so an Unknown
// answer carries nothing that could be stored as proof.
StatusAnswer ocsp_status(const Bytes& der, X509* cert, X509* issuer, STACK_OF(X509) * untrusted,
                         X509_STORE* anchors, Freshness freshness, OCSP_REQUEST* request) {
  StatusAnswer answer;
  answer.from_ocsp = true;
  const unsigned char* p = der.data();
  OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    answer.why = "; gave no successful response";
    ossl::drain_errors();
    return answer;
  }
  OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
  // Only 0, two nonces that differ, refuses the response. 1 means they are equal, and -1, also
  // used when there is no request, means that the response did not echo one.
  const int nonce = basic && request ? OCSP_check_nonce(request, basic.get()) : -1;
  if (!basic || nonce == 0) {
    answer.why = "; answered with a wrong nonce";
    ossl::drain_errors();
    return answer;
  }
  int state = -1, reason = -1;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
  bool named = false;
  // A CertID contains hashes of the issuer's name and key and matches only under the same hash
  // algorithm, so both usual ones are tried. The times found are borrowed from `basic`, which must
  // stay alive while they are used.
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
    OcspCertIdPtr id(OCSP_cert_to_id(md, cert, issuer));
    if (id && OCSP_resp_find_status(basic.get(), id.get(), &state, &reason, &revoked, &this_update,
                                    &next_update) == 1) {
      named = true;
      break;
    }
  }
  if (!named) {
    answer.why = "; response does not name the certificate (CertID)";
    ossl::drain_errors();
    return answer;
  }
  // Named first, verified then: a response about other certificates costs no verification.
  if (OCSP_basic_verify(basic.get(), untrusted, anchors, 0) <= 0) {
    answer.why = "; response signature does not verify: " + ossl::drain_errors();
    return answer;
  }
  if (freshness == Freshness::Current) {
    // Without our nonce (-1: only the request has one) the response may be a stored one.
    const long max_age = nonce == 1 || next_update ? -1 : kMaxOcspAgeWithoutNonce;
    // The skew applies at both ends: a nextUpdate that passed 200 seconds ago is still accepted,
    // one that passed 400 seconds ago is not.
    if (!OCSP_check_validity(this_update, next_update, kClockSkew, max_age)) {
      answer.why = "; response is outside its validity period (stale)";
      ossl::drain_errors();
      return answer;
    }
  }
  if (state == V_OCSP_CERTSTATUS_GOOD) {
    answer.status = Revocation::Good;
  } else if (state == V_OCSP_CERTSTATUS_REVOKED) {
    answer.status = Revocation::Revoked;
    answer.revoked_at = to_time(revoked);
  } else {
    answer.why = "; status unknown";
    return answer;
  }
  answer.evidence = der;
  X509* responder = nullptr;
  // The signer is borrowed from the response or from `untrusted`, so a reference is taken. When
  // the issuer signed the response itself, `responder` stays null, as there is no further
  // certificate to check.
  if (OCSP_resp_get0_signer(basic.get(), &responder, untrusted) == 1 && responder &&
      X509_cmp(responder, issuer) != 0)
    answer.responder = up_ref(responder);
  ossl::drain_errors();
  return answer;
}

// Accepts a CRL only under the issuer's name and key, then looks the certificate up in it. Unlike
// an OCSP response, a CRL needs no anchors here, since the issuer's key verifies it directly.
StatusAnswer crl_status(const Bytes& der, X509* cert, X509* issuer, Freshness freshness) {
  StatusAnswer answer;
  X509CrlPtr crl = parse_any_crl(der);
  if (!crl) {
    answer.why = "; is not a CRL";
    return answer;
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0 || !key ||
      X509_CRL_verify(crl.get(), key) != 1) {
    ossl::drain_errors();
    answer.why = "; is not signed by the certificate's issuer";
    return answer;
  }
  const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl.get());
  // No clock skew is allowed here, and a CRL without a nextUpdate has no age limit.
  if (freshness == Freshness::Current && next_update && X509_cmp_current_time(next_update) < 0) {
    answer.why = "; is past its nextUpdate (stale)";
    return answer;
  }
  X509_REVOKED* entry = nullptr;
  // The lookup gives 0 for a certificate that is not listed and 2 for an entry that removes it
  // from the CRL; both count as good, because a CRL names only what is revoked.
  if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1) {
    answer.status = Revocation::Revoked;
    if (entry) answer.revoked_at = to_time(X509_REVOKED_get0_revocationDate(entry));
  } else {
    answer.status = Revocation::Good;
  }
  // Encoded anew from the parsed CRL, so the evidence is DER whatever form the input had.
  answer.evidence = der_of<X509_CRL, i2d_X509_CRL>(crl.get());
  ossl::drain_errors();
  return answer;
}

// Looks at dates alone, so it is meant for evidence that ocsp_status() or crl_status() has already
// accepted. Evidence that cannot be parsed, or that does not name the certificate, counts as not
// current.
bool still_current(const StatusAnswer& answer, X509* cert, X509* issuer) {
  const unsigned char* p = answer.evidence.data();
  if (!answer.from_ocsp) {
    X509CrlPtr crl = parse_any_crl(answer.evidence);
    const ASN1_TIME* next_update = crl ? X509_CRL_get0_nextUpdate(crl.get()) : nullptr;
    return crl && (!next_update || X509_cmp_current_time(next_update) > 0);
  }
  OcspResponsePtr response(
      d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(answer.evidence.size())));
  OcspBasicPtr basic(response ? OCSP_response_get1_basic(response.get()) : nullptr);
  bool current = false;
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
    OcspCertIdPtr id(OCSP_cert_to_id(md, cert, issuer));
    int state = -1, reason = -1;
    ASN1_GENERALIZEDTIME *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
    if (basic && id &&
        OCSP_resp_find_status(basic.get(), id.get(), &state, &reason, &revoked, &this_update,
                              &next_update) == 1) {
      // The request is gone by now, so even a response that once echoed the nonce falls under the
      // week's limit when it has no nextUpdate.
      const long max_age = next_update ? -1 : kMaxOcspAgeWithoutNonce;
      current = OCSP_check_validity(this_update, next_update, kClockSkew, max_age) == 1;
      break;
    }
  }
  ossl::drain_errors();
  return current;
}

// Tries each OCSP address and then each CRL address, and a failure at one only adds to `why`. The
// root of the issuer's chain must already be in the builder when `anchors` is null, or no
// responder can be verified.
StatusAnswer fetch_status(ChainBuilder& builder, X509* cert, X509* issuer, X509_STORE* anchors,
                          STACK_OF(X509) * extra) {
  std::string why;
  const auto ocsp = aia_urls(cert, NID_ad_OCSP);
  if (ocsp.empty()) why += "; no OCSP address";
  for (const std::string& url : ocsp) {
    OcspRequestPtr request(OCSP_REQUEST_new());
    // A raw pointer because the request takes ownership of the id on success. On failure it is
    // still ours and is freed below, where null is allowed.
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
    if (!request || !id || !OCSP_request_add0_id(request.get(), id)) {
      OCSP_CERTID_free(id);
      why += "; cannot build OCSP request";
      continue;
    }
    // Null with length -1 has OpenSSL generate a random nonce, a new one for each address.
    OCSP_request_add1_nonce(request.get(), nullptr, -1);
    Bytes reply;
    try {
      reply = builder.exchange(url, "application/ocsp-request",
                               der_of<OCSP_REQUEST, i2d_OCSP_REQUEST>(request.get()));
    } catch (const HttpFailure& f) {
      why += "; OCSP " + f.message;
      continue;
    }
    X509StorePtr own_roots = anchors ? nullptr : roots_of(builder);
    X509StackPtr untrusted = stack_of(builder, extra);
    StatusAnswer answer =
        ocsp_status(reply, cert, issuer, untrusted.get(), anchors ? anchors : own_roots.get(),
                    Freshness::Current, request.get());
    // Revoked is as final as Good: no other source is asked for a better answer.
    if (answer.status != Revocation::Unknown) return answer;
    why += "; OCSP " + url + " " + reason(answer);
  }
  const auto crls = crl_urls(cert);
  if (crls.empty()) why += "; no CRL distribution point";
  for (const std::string& url : crls) {
    Bytes bytes;
    try {
      bytes = builder.exchange(url, "", {});
    } catch (const HttpFailure& f) {
      why += "; CRL " + f.message;
      continue;
    }
    StatusAnswer answer = crl_status(bytes, cert, issuer, Freshness::Current);
    if (answer.status != Revocation::Unknown) return answer;
    why += "; CRL " + url + " " + reason(answer);
  }
  // The answer keeps its defaults, Unknown and no evidence, and carries every failure collected,
  // such as "; no OCSP address; no CRL distribution point".
  StatusAnswer none;
  none.why = why;
  return none;
}

StatusAnswer kept_status(const ChainBuilder& builder, X509* cert, X509* issuer,
                         const std::vector<Bytes>& ocsp_responses, const std::vector<Bytes>& crls) {
  // Built once for all the data, since nothing in these loops adds a certificate to the builder.
  X509StorePtr roots = roots_of(builder);
  X509StackPtr untrusted = stack_of(builder, nullptr);
  for (const Bytes& der : ocsp_responses) {
    StatusAnswer answer =
        ocsp_status(der, cert, issuer, untrusted.get(), roots.get(), Freshness::Kept);
    // Most kept data concerns other certificates and comes back Unknown, which is simply passed
    // over; the reasons are not collected.
    if (answer.status != Revocation::Unknown) return answer;
  }
  for (const Bytes& der : crls) {
    StatusAnswer answer = crl_status(der, cert, issuer, Freshness::Kept);
    if (answer.status != Revocation::Unknown) return answer;
  }
  ossl::drain_errors();
  return {};
}

}  // namespace pades_core::engine
