/*
 * Reads the links a certificate carries and turns what they serve into OpenSSL objects. The URL
 * readers decode one extension each into plain strings; the parsers try DER first and PEM second.
 * Nothing here touches the network or keeps state between calls: a caller fetches a URL itself and
 * hands the reply to a parser.
 */
#include "engine/net/certificate_links.h"

#include <openssl/pem.h>

#include "engine/base/x509_reader.h"

namespace pades_core::engine {

namespace {

using DistPointsPtr = std::unique_ptr<CRL_DIST_POINTS, ossl::Free<CRL_DIST_POINTS_free>>;
using AuthInfoPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS, ossl::Free<AUTHORITY_INFO_ACCESS_free>>;

// A hostile certificate may carry any number of links; a few are enough for a real one.
constexpr size_t kMaxUrls = 4;

std::string uri_text(const ASN1_IA5STRING* uri) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                     static_cast<size_t>(ASN1_STRING_length(uri)));
}

}  // namespace

std::vector<std::string> aia_urls(X509* cert, int method_nid) {
  std::vector<std::string> urls;
  // Decoding yields a separate structure that aia must free. It is null when the extension is
  // absent or malformed, and the loop's test on aia then leaves the list empty.
  AuthInfoPtr aia(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
  for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()) && urls.size() < kMaxUrls; ++i) {
    ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
    if (OBJ_obj2nid(ad->method) == method_nid && ad->location->type == GEN_URI)
      urls.push_back(uri_text(ad->location->d.uniformResourceIdentifier));
  }
  ossl::drain_errors();
  return urls;
}

std::vector<std::string> crl_urls(X509* cert) {
  std::vector<std::string> urls;
  DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
    DIST_POINT* dp = sk_DIST_POINT_value(points.get(), i);
    // Type 0 is the full-name form, the only one for which name.fullname is the valid union
    // member.
    if (!dp->distpoint || dp->distpoint->type != 0) continue;
    GENERAL_NAMES* names = dp->distpoint->name.fullname;
    // The cap counts over all points together: with three points of two URIs each, the first two
    // fill the four places and the third adds none.
    for (int j = 0; j < sk_GENERAL_NAME_num(names) && urls.size() < kMaxUrls; ++j) {
      GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type == GEN_URI) urls.push_back(uri_text(name->d.uniformResourceIdentifier));
    }
  }
  ossl::drain_errors();
  return urls;
}

X509Ptr parse_any_cert(const Bytes& bytes) {
  X509Ptr cert = parse_certificate_der(bytes);
  if (cert) return cert;
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ossl::drain_errors();
  return cert;
}

X509CrlPtr parse_any_crl(const Bytes& bytes) {
  const unsigned char* p = bytes.data();
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
  if (!crl) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  ossl::drain_errors();
  return crl;
}

Bytes cert_der(X509* cert) {
  unsigned char* out = nullptr;
  // With out null, i2d_X509 allocates the buffer itself, so it is copied and then released with
  // OPENSSL_free.
  const int len = i2d_X509(cert, &out);
  if (len <= 0) return {};
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

// X509_check_issued compares names, key identifiers and key usage; it does not verify the
// signature.
bool self_signed(X509* cert) { return X509_check_issued(cert, cert) == X509_V_OK; }

}  // namespace pades_core::engine
