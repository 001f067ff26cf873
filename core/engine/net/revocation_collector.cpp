#include "engine/net/revocation_collector.h"

#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/base/x509_reader.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

using OcspCertIdPtr = std::unique_ptr<OCSP_CERTID, ossl::Free<OCSP_CERTID_free>>;
using DistPointsPtr = std::unique_ptr<CRL_DIST_POINTS, ossl::Free<CRL_DIST_POINTS_free>>;
using AuthInfoPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS, ossl::Free<AUTHORITY_INFO_ACCESS_free>>;

constexpr int kMaxDepth = 8;
// The longest issuer chain walked above a certificate; two CAs that name each other, or a
// caIssuers server that serves a new certificate each time, stop here.
constexpr int kMaxChainLength = 10;
// An OCSP response that does not echo our nonce and gives no nextUpdate is current for a week.
constexpr long kMaxOcspAgeWithoutNonce = 7L * 24 * 60 * 60;

template <typename T, int (*I2d)(const T*, unsigned char**)>
Bytes der_of(T* object) {
  unsigned char* out = nullptr;
  const int len = I2d(object, &out);
  if (len <= 0) return {};
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

Bytes cert_der(X509* cert) { return der_of<X509, i2d_X509>(cert); }

std::string describe(X509* cert) {
  std::string cn = name_value(subject_parts(cert), "common_name");
  if (cn.empty()) cn = name_value(subject_parts(cert), "organization_name");
  return "'" + cn + "' (serijski broj " + serial_hex(cert) + ")";
}

bool self_signed(X509* cert) { return X509_check_issued(cert, cert) == X509_V_OK; }

std::vector<std::string> aia_urls(X509* cert, int method_nid) {
  std::vector<std::string> urls;
  AuthInfoPtr aia(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
  for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
    ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
    if (OBJ_obj2nid(ad->method) == method_nid && ad->location->type == GEN_URI) {
      const ASN1_IA5STRING* uri = ad->location->d.uniformResourceIdentifier;
      urls.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                        static_cast<size_t>(ASN1_STRING_length(uri)));
    }
  }
  return urls;
}

std::vector<std::string> crl_urls(X509* cert) {
  std::vector<std::string> urls;
  DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* dp = sk_DIST_POINT_value(points.get(), i);
    if (!dp->distpoint || dp->distpoint->type != 0) continue;
    GENERAL_NAMES* names = dp->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      urls.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                        static_cast<size_t>(ASN1_STRING_length(uri)));
    }
  }
  return urls;
}

// DER or PEM certificate bytes from a caIssuers link.
X509Ptr parse_any_cert(const Bytes& bytes) {
  X509Ptr cert = parse_certificate_der(bytes);
  if (cert) return cert;
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ossl::drain_errors();
  return cert;
}

X509CrlPtr parse_any_crl(const Bytes& bytes) {
  const unsigned char* p = bytes.data();
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (!crl) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  ossl::drain_errors();
  return crl;
}

}  // namespace

RevocationCollector::RevocationCollector(HttpLimits limits) : limits_(limits) {
  limits_.max_body = std::max<size_t>(limits_.max_body, 16u << 20);  // CRLs can be large
}

void RevocationCollector::add_to_pool(X509Ptr cert) {
  if (!cert) return;
  const Bytes der = cert_der(cert.get());
  for (const auto& have : pool_)
    if (cert_der(have.get()) == der) return;
  pool_.push_back(std::move(cert));
}

void RevocationCollector::add_certificate(X509* cert) {
  Bytes der = cert_der(cert);
  if (cert_ders_.insert(der).second) data_.certificates.push_back(std::move(der));
}

X509* RevocationCollector::issuer_of(X509* cert) {
  for (const auto& candidate : pool_)
    if (candidate.get() != cert && X509_check_issued(candidate.get(), cert) == X509_V_OK)
      return candidate.get();
  for (const std::string& url : aia_urls(cert, NID_ad_ca_issuers)) {
    if (failed_urls_.contains(url)) continue;
    try {
      X509Ptr fetched = parse_any_cert(http_exchange(url, "", {}, limits_));
      if (fetched && X509_check_issued(fetched.get(), cert) == X509_V_OK) {
        X509* raw = fetched.get();
        add_to_pool(std::move(fetched));
        for (const auto& p : pool_)
          if (cert_der(p.get()) == cert_der(raw)) return p.get();
      }
    } catch (const HttpFailure&) {
      // Another link may still serve; without any the chain ends here. A link that failed is
      // not asked again during this collection.
      failed_urls_.insert(url);
    }
  }
  return nullptr;
}

bool RevocationCollector::try_ocsp(X509* cert, X509* issuer, std::string& why) {
  const auto urls = aia_urls(cert, NID_ad_OCSP);
  if (urls.empty()) {
    why += "; no OCSP address";
    return false;
  }
  for (const std::string& url : urls) {
    OcspRequestPtr request(OCSP_REQUEST_new());
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
    if (!request || !id || !OCSP_request_add0_id(request.get(), id)) {
      OCSP_CERTID_free(id);
      why += "; cannot build OCSP request";
      continue;
    }
    OcspCertIdPtr lookup_id(OCSP_cert_to_id(EVP_sha1(), cert, issuer));
    OCSP_request_add1_nonce(request.get(), nullptr, -1);
    Bytes reply;
    try {
      reply = http_exchange(url, "application/ocsp-request",
                            der_of<OCSP_REQUEST, i2d_OCSP_REQUEST>(request.get()), limits_);
    } catch (const HttpFailure& f) {
      why += "; OCSP " + f.message;
      continue;
    }
    const unsigned char* p = reply.data();
    OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(reply.size())));
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
      why += "; OCSP " + url + " gave no successful response";
      continue;
    }
    OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    const int nonce = basic ? OCSP_check_nonce(request.get(), basic.get()) : 0;
    if (!basic || nonce == 0) {
      why += "; OCSP " + url + " answered with a wrong nonce";
      continue;
    }
    // Without our nonce (-1: only the request has one) the response may be a stored one.
    const bool echoed_nonce = nonce == 1;
    // The response must be signed by the issuer or by a responder the issuer authorised; the
    // chain's own root is the anchor (national CAs are on no trust list).
    X509StorePtr store(X509_STORE_new());
    X509StackPtr untrusted(sk_X509_new_null());
    for (const auto& c : pool_) {
      if (self_signed(c.get())) X509_STORE_add_cert(store.get(), c.get());
      X509_up_ref(c.get());
      sk_X509_push(untrusted.get(), c.get());
    }
    if (OCSP_basic_verify(basic.get(), untrusted.get(), store.get(), 0) <= 0) {
      why += "; OCSP response signature does not verify: " + ossl::drain_errors();
      continue;
    }
    int status = -1, reason = -1;
    ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
    if (!OCSP_resp_find_status(basic.get(), lookup_id.get(), &status, &reason, &revoked_at,
                               &this_update, &next_update)) {
      why += "; OCSP response does not name the certificate (CertID)";
      continue;
    }
    if (status == V_OCSP_CERTSTATUS_REVOKED)
      throw RevocationError("Certifikat " + describe(cert) + " je opozvan (OCSP: revoked).");
    if (status != V_OCSP_CERTSTATUS_GOOD) {
      why += "; OCSP status unknown";
      continue;
    }
    const long max_age = echoed_nonce || next_update ? -1 : kMaxOcspAgeWithoutNonce;
    if (!OCSP_check_validity(this_update, next_update, 300, max_age)) {
      why += "; OCSP response is outside its validity period (stale)";
      ossl::drain_errors();
      continue;
    }
    if (ocsp_seen_.insert(reply).second) data_.ocsp_responses.push_back(reply);
    // The responder's own certificate is part of what a verifier needs later.
    X509* responder = nullptr;
    if (OCSP_resp_get0_signer(basic.get(), &responder, untrusted.get()) == 1 && responder) {
      add_certificate(responder);
      if (responder != issuer && X509_cmp(responder, issuer) != 0 &&
          X509_get_ext_by_NID(responder, NID_id_pkix_OCSP_noCheck, -1) < 0) {
        X509Ptr keep = up_ref(responder);
        add_to_pool(up_ref(responder));
        cover(keep.get(), 1);
      }
    }
    return true;
  }
  return false;
}

bool RevocationCollector::try_crl(X509* cert, X509* issuer, std::string& why) {
  const auto urls = crl_urls(cert);
  if (urls.empty()) {
    why += "; no CRL distribution point";
    return false;
  }
  for (const std::string& url : urls) {
    Bytes bytes;
    try {
      bytes = http_exchange(url, "", {}, limits_);
    } catch (const HttpFailure& f) {
      why += "; CRL " + f.message;
      continue;
    }
    X509CrlPtr crl = parse_any_crl(bytes);
    if (!crl) {
      why += "; CRL " + url + " is not a CRL";
      continue;
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0 || !key ||
        X509_CRL_verify(crl.get(), key) != 1) {
      ossl::drain_errors();
      why += "; CRL " + url + " is not signed by the certificate's issuer";
      continue;
    }
    const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl.get());
    if (next_update && X509_cmp_current_time(next_update) < 0) {
      why += "; CRL " + url + " is past its nextUpdate (stale)";
      continue;
    }
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1)
      throw RevocationError("Certifikat " + describe(cert) + " je opozvan (CRL: revoked).");
    Bytes der = der_of<X509_CRL, i2d_X509_CRL>(crl.get());
    if (crl_seen_.insert(der).second) data_.crls.push_back(std::move(der));
    return true;
  }
  return false;
}

void RevocationCollector::cover(X509* cert, int depth) {
  if (depth > kMaxDepth) return;
  const Bytes der = cert_der(cert);
  if (!covered_.insert(der).second) return;
  add_certificate(cert);
  if (self_signed(cert)) return;  // a root needs no revocation data
  X509* issuer = issuer_of(cert);
  if (!issuer)
    throw RevocationError("Ne mogu naći izdavača certifikata " + describe(cert) +
                          " (ni među priloženim certifikatima ni preko AIA caIssuers veze).");
  // The whole chain up to its root must be at hand before a response can be checked. The walk
  // ends at a certificate already walked or at the length limit, so a chain that loops or
  // never ends cannot hold the signing.
  std::set<Bytes> walked{der};
  X509* up = issuer;
  for (int length = 0; up && !self_signed(up) && length < kMaxChainLength; ++length) {
    if (!walked.insert(cert_der(up)).second) break;
    up = issuer_of(up);
  }
  std::string why;
  if (!try_ocsp(cert, issuer, why) && !try_crl(cert, issuer, why))
    throw RevocationError("Ne mogu dobiti podatke o opozivu (OCSP/CRL) za certifikat " +
                          describe(cert) + ": " + why.substr(2));
  cover(issuer, depth + 1);
}

ValidationData RevocationCollector::collect(std::span<const unsigned char> cms_der) {
  data_ = {};
  covered_.clear();
  cert_ders_.clear();
  ocsp_seen_.clear();
  crl_seen_.clear();
  failed_urls_.clear();

  const unsigned char* p = cms_der.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
  if (!cms) throw RevocationError("Potpis (CMS) se ne može pročitati: " + ossl::drain_errors());

  // Signers of the signature and of a signature time-stamp it carries.
  std::vector<X509Ptr> leaves;
  auto take_signers = [&](CMS_ContentInfo* info, bool with_tokens) {
    X509StackPtr certs(CMS_get1_certs(info));
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i)
      add_to_pool(up_ref(sk_X509_value(certs.get(), i)));
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(info);
    for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
      CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, i);
      for (int j = 0; certs && j < sk_X509_num(certs.get()); ++j)
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs.get(), j)) == 0)
          leaves.push_back(up_ref(sk_X509_value(certs.get(), j)));
      if (!with_tokens) continue;
      const int idx = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
      if (idx < 0) continue;
      X509_ATTRIBUTE* attr = CMS_unsigned_get_attr(si, idx);
      ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
      if (!value || value->type != V_ASN1_SEQUENCE) continue;
      const unsigned char* tp = value->value.sequence->data;
      CmsPtr token(d2i_CMS_ContentInfo(nullptr, &tp, value->value.sequence->length));
      if (token) {
        X509StackPtr tcerts(CMS_get1_certs(token.get()));
        for (int k = 0; tcerts && k < sk_X509_num(tcerts.get()); ++k)
          add_to_pool(up_ref(sk_X509_value(tcerts.get(), k)));
        STACK_OF(CMS_SignerInfo)* tinfos = CMS_get0_SignerInfos(token.get());
        for (int k = 0; k < sk_CMS_SignerInfo_num(tinfos); ++k)
          for (int m = 0; tcerts && m < sk_X509_num(tcerts.get()); ++m)
            if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(tinfos, k),
                                        sk_X509_value(tcerts.get(), m)) == 0)
              leaves.push_back(up_ref(sk_X509_value(tcerts.get(), m)));
      }
    }
  };
  take_signers(cms.get(), true);
  ossl::drain_errors();
  if (leaves.empty()) throw RevocationError("Potpis ne sadrži certifikat potpisnika.");
  for (const auto& leaf : leaves) cover(leaf.get(), 0);
  return std::move(data_);
}

}  // namespace pades_core::engine
