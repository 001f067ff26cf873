#include "src/online_revocation.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "engine/net/http_client.h"

namespace pades_core {

namespace {

constexpr size_t kMaxUrls = 4;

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

}  // namespace

void OnlineRevocationFetcher::fetch(X509* cert, X509* issuer,
                                    engine::RevocationPool& into) noexcept {
  try {
    for (const std::string& url : ocsp_urls(cert)) {
      if (!engine::is_http_url(url)) continue;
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
      if (!engine::is_http_url(url)) continue;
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
