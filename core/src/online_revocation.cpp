#include "src/online_revocation.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "engine/net/http_client.h"

namespace pades_core {

namespace {

constexpr size_t kMaxUrls = 4;
constexpr int kMaxRequests = 64;

std::vector<std::string> ocsp_urls(X509* cert) {
  std::vector<std::string> out;
  STACK_OF(OPENSSL_STRING)* list = X509_get1_ocsp(cert);
  for (int i = 0; list && i < sk_OPENSSL_STRING_num(list) && out.size() < kMaxUrls; ++i)
    out.emplace_back(sk_OPENSSL_STRING_value(list, i));
  X509_email_free(list);
  return out;
}

std::vector<std::string> crl_urls(X509* cert) {
  std::vector<std::string> out;
  auto* points = static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  for (int i = 0; points && i < sk_DIST_POINT_num(points); ++i) {
    DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (!point->distpoint || point->distpoint->type != 0) continue;
    GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names) && out.size() < kMaxUrls; ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                       static_cast<size_t>(ASN1_STRING_length(uri)));
    }
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return out;
}

std::vector<std::string> ca_issuer_urls(X509* cert) {
  std::vector<std::string> out;
  auto* info = static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
  for (int i = 0; info && i < sk_ACCESS_DESCRIPTION_num(info) && out.size() < kMaxUrls; ++i) {
    ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(info, i);
    if (OBJ_obj2nid(ad->method) != NID_ad_ca_issuers || ad->location->type != GEN_URI) continue;
    const ASN1_IA5STRING* uri = ad->location->d.uniformResourceIdentifier;
    out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                     static_cast<size_t>(ASN1_STRING_length(uri)));
  }
  AUTHORITY_INFO_ACCESS_free(info);
  return out;
}

}  // namespace

bool OnlineRevocationFetcher::may_ask() {
  if (requests_ >= kMaxRequests || std::chrono::steady_clock::now() >= deadline_) return false;
  ++requests_;
  return true;
}

bool OnlineRevocationFetcher::first_time(X509* cert, char purpose) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return false;
  engine::Bytes key(der, der + length);
  OPENSSL_free(der);
  key.push_back(static_cast<unsigned char>(purpose));
  return asked_.insert(std::move(key)).second;
}

engine::X509Ptr OnlineRevocationFetcher::fetch_issuer(X509* cert) noexcept {
  try {
    if (!first_time(cert, 'i')) return nullptr;
    for (const std::string& url : ca_issuer_urls(cert)) {
      if (!engine::is_http_url(url) || !may_ask()) continue;
      try {
        const engine::Bytes bytes = engine::http_exchange(url, "", {});
        const unsigned char* p = bytes.data();
        engine::X509Ptr issuer(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
        if (!issuer) {
          engine::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
          issuer.reset(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        }
        ERR_clear_error();
        if (issuer) return issuer;
      } catch (const engine::HttpFailure&) {
      }
    }
  } catch (...) {
  }
  ERR_clear_error();
  return nullptr;
}

void OnlineRevocationFetcher::fetch(X509* cert, X509* issuer,
                                    engine::RevocationPool& into) noexcept {
  try {
    if (!first_time(cert, 'r')) return;
    for (const std::string& url : ocsp_urls(cert)) {
      if (!engine::is_http_url(url) || !may_ask()) continue;
      engine::OcspRequestPtr request(OCSP_REQUEST_new());
      OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
      if (!request || !id || !OCSP_request_add0_id(request.get(), id)) {
        OCSP_CERTID_free(id);
        continue;
      }
      unsigned char* der = nullptr;
      const int length = i2d_OCSP_REQUEST(request.get(), &der);
      if (length <= 0) continue;
      const engine::Bytes body(der, der + length);
      OPENSSL_free(der);
      try {
        into.ocsp_responses.push_back(engine::http_exchange(url, "application/ocsp-request", body));
        return;
      } catch (const engine::HttpFailure&) {
      }
    }
    for (const std::string& url : crl_urls(cert)) {
      if (!engine::is_http_url(url) || !may_ask()) continue;
      try {
        engine::Bytes bytes = engine::http_exchange(url, "", {});
        into.crls.push_back(std::move(bytes));
        return;
      } catch (const engine::HttpFailure&) {
      }
    }
  } catch (...) {
  }
  ERR_clear_error();
}

}  // namespace pades_core
