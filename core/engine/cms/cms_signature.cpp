#include "engine/cms/cms_signature.h"

#include <openssl/pkcs7.h>

#include "engine/keys/key_match.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Borrows the certificates: the signer keeps owning them.
struct BorrowedCertsFree {
  void operator()(STACK_OF(X509) * s) const noexcept { sk_X509_free(s); }
};
using BorrowedCerts = std::unique_ptr<STACK_OF(X509), BorrowedCertsFree>;
struct BorrowedAttrsFree {
  void operator()(STACK_OF(X509_ATTRIBUTE) * s) const noexcept { sk_X509_ATTRIBUTE_free(s); }
};

// The DER SET OF the signed attributes: the exact bytes that the signature covers.
Bytes signed_attributes_der(CMS_SignerInfo* si) {
  std::unique_ptr<STACK_OF(X509_ATTRIBUTE), BorrowedAttrsFree> attrs(sk_X509_ATTRIBUTE_new_null());
  if (!attrs) throw PdfSigningError("CMS: nema memorije");
  for (int i = 0; i < CMS_signed_get_attr_count(si); ++i)
    sk_X509_ATTRIBUTE_push(attrs.get(), CMS_signed_get_attr(si, i));
  unsigned char* der = nullptr;
  const int len = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(attrs.get()), &der,
                                ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
  ossl::check<PdfSigningError>(len, "CMS: kodiranje potpisanih atributa");
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

Bytes CmsSignature::assemble(std::span<const unsigned char> digest,
                             const std::function<Bytes(const Bytes&)>& sign,
                             const UnsignedAttributeHook& hook) {
  X509* cert = signer_.certificate();
  BorrowedCerts chain(sk_X509_new_null());
  for (const auto& c : signer_.chain())
    if (c && X509_cmp(c.get(), cert) != 0) sk_X509_push(chain.get(), c.get());
  CmsPtr cms(
      CMS_sign(nullptr, nullptr, chain.get(), nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
  ossl::check<PdfSigningError>(cms != nullptr, "CMS_sign");
  // The private key may live on a token: the certificate's public key stands in for it while
  // the SignerInfo is laid out, and the signature value is put in afterwards.
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert, X509_get0_pubkey(cert), EVP_sha256(),
                                       CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP | CMS_CADES);
  ossl::check<PdfSigningError>(si != nullptr, "CMS_add1_signer");
  ossl::check<PdfSigningError>(CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                                           OBJ_nid2obj(NID_pkcs7_data), -1),
                               "CMS: content-type");
  ossl::check<PdfSigningError>(
      CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest.data(),
                                  static_cast<int>(digest.size())),
      "CMS: message-digest");

  const Bytes value = sign(signed_attributes_der(si));
  ossl::check<PdfSigningError>(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(),
                                               static_cast<int>(value.size())),
                               "CMS: vrijednost potpisa");
  if (hook) {
    if (auto token = hook(value))
      ossl::check<PdfSigningError>(
          CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                        token->data(), static_cast<int>(token->size())),
          "CMS: signatureTimeStampToken");
  }
  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  ossl::check<PdfSigningError>(len, "CMS: kodiranje");
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

Bytes CmsSignature::build(std::span<const unsigned char> digest,
                          const UnsignedAttributeHook& hook) {
  return assemble(
      digest,
      [this](const Bytes& data) {
        Bytes value = signer_.sign_sha256(data);
        // Whatever the key source, a signature that the certificate's key does not verify
        // never reaches the document.
        if (!signature_verifies(signer_.certificate(), data, value))
          throw PdfSigningError(
              "Potpis napravljen ključem ne može se provjeriti javnim ključem certifikata: "
              "ključ ne pripada izabranom certifikatu. Ništa nije upisano.");
        return value;
      },
      hook);
}

size_t CmsSignature::max_size(size_t extra) {
  const Bytes digest(32, 0);
  const size_t max_value = signer_.max_signature_size();
  const Bytes sample = assemble(digest, [&](const Bytes&) { return Bytes(max_value, 0xff); }, {});
  // Room for the unsigned attribute's own wrapping and for longer length fields around it.
  return sample.size() + (extra ? extra + 64 : 0) + 16;
}

}  // namespace pades_core::engine
