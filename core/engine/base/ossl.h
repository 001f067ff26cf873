// RAII owners for OpenSSL handles and the checked-call helper. One place for all of them.
#pragma once

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace pades_core::ossl {

template <auto Fn>
struct Free {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) Fn(p);
  }
};

}  // namespace pades_core::ossl

namespace pades_core::engine {

using X509Ptr = std::unique_ptr<X509, ossl::Free<X509_free>>;
using X509CrlPtr = std::unique_ptr<X509_CRL, ossl::Free<X509_CRL_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, ossl::Free<EVP_PKEY_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, ossl::Free<EVP_MD_CTX_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, ossl::Free<EVP_PKEY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, ossl::Free<BIO_free_all>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, ossl::Free<CMS_ContentInfo_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, ossl::Free<PKCS12_free>>;
using OcspRequestPtr = std::unique_ptr<OCSP_REQUEST, ossl::Free<OCSP_REQUEST_free>>;
using OcspResponsePtr = std::unique_ptr<OCSP_RESPONSE, ossl::Free<OCSP_RESPONSE_free>>;
using OcspBasicPtr = std::unique_ptr<OCSP_BASICRESP, ossl::Free<OCSP_BASICRESP_free>>;
using TsReqPtr = std::unique_ptr<TS_REQ, ossl::Free<TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, ossl::Free<TS_RESP_free>>;
using TsTstInfoPtr = std::unique_ptr<TS_TST_INFO, ossl::Free<TS_TST_INFO_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, ossl::Free<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, ossl::Free<X509_STORE_CTX_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, ossl::Free<ASN1_INTEGER_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, ossl::Free<BN_free>>;

using Bytes = std::vector<unsigned char>;

// A certificate stack that owns its certificates (CMS_get1_certs, ...).
struct X509StackFree {
  void operator()(STACK_OF(X509) * stack) const noexcept { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

// Takes a new reference to a certificate.
inline X509Ptr up_ref(X509* cert) {
  if (cert) X509_up_ref(cert);
  return X509Ptr(cert);
}

}  // namespace pades_core::engine

namespace pades_core::ossl {

// Drains OpenSSL's error queue into one text ("" when it is empty).
std::string drain_errors();

// Throws E with "what" and the drained error queue when ok is not positive.
template <typename E>
void check(int ok, const std::string& what) {
  if (ok <= 0) {
    std::string detail = drain_errors();
    throw E(detail.empty() ? what : what + ": " + detail);
  }
}

}  // namespace pades_core::ossl
