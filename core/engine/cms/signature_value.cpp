#include "engine/cms/signature_value.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include <cstring>
#include <optional>
#include <string_view>

namespace pades_core::engine {

namespace {

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, ossl::Free<ECDSA_SIG_free>>;
// The stack owns no attribute: they stay the SignerInfo's.
void free_stack(STACK_OF(X509_ATTRIBUTE) * stack) { sk_X509_ATTRIBUTE_free(stack); }
using AttributeStackPtr = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), ossl::Free<free_stack>>;

// How a signature algorithm that OpenSSL's CMS layer does not check is verified.
struct OwnAlgorithm {
  int key_type = 0;            // EVP_PKEY_EC, EVP_PKEY_ED25519, EVP_PKEY_ED448
  const EVP_MD* md = nullptr;  // null for EdDSA, which signs the attributes themselves
  bool plain = false;          // ECDSA value as r‖s
};

// BSI TR-03111 ecdsa-plain-signatures: 0.4.0.127.0.7.1.1.4.1.<n>.
constexpr std::string_view kPlainEcdsa = "0.4.0.127.0.7.1.1.4.1.";

const EVP_MD* plain_ecdsa_digest(std::string_view last) {
  if (last == "1") return EVP_sha1();
  if (last == "2") return EVP_sha224();
  if (last == "3") return EVP_sha256();
  if (last == "4") return EVP_sha384();
  if (last == "5") return EVP_sha512();
  if (last == "8") return EVP_sha3_224();
  if (last == "9") return EVP_sha3_256();
  if (last == "10") return EVP_sha3_384();
  if (last == "11") return EVP_sha3_512();
  return nullptr;
}

std::optional<OwnAlgorithm> own_algorithm(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  if (algorithm) X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  if (!object) return std::nullopt;
  switch (OBJ_obj2nid(object)) {
    case NID_ED25519:
      return OwnAlgorithm{EVP_PKEY_ED25519, nullptr, false};
    case NID_ED448:
      return OwnAlgorithm{EVP_PKEY_ED448, nullptr, false};
    case NID_ecdsa_with_SHA3_224:
      return OwnAlgorithm{EVP_PKEY_EC, EVP_sha3_224(), false};
    case NID_ecdsa_with_SHA3_256:
      return OwnAlgorithm{EVP_PKEY_EC, EVP_sha3_256(), false};
    case NID_ecdsa_with_SHA3_384:
      return OwnAlgorithm{EVP_PKEY_EC, EVP_sha3_384(), false};
    case NID_ecdsa_with_SHA3_512:
      return OwnAlgorithm{EVP_PKEY_EC, EVP_sha3_512(), false};
    default:
      break;
  }
  char text[64];
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return std::nullopt;
  const std::string_view oid(text, static_cast<size_t>(length));
  if (oid.substr(0, kPlainEcdsa.size()) != kPlainEcdsa) return std::nullopt;
  const EVP_MD* md = plain_ecdsa_digest(oid.substr(kPlainEcdsa.size()));
  if (!md) return std::nullopt;
  return OwnAlgorithm{EVP_PKEY_EC, md, true};
}

// r‖s, each half as long as the key's order, as a DER ECDSA-Sig-Value.
std::optional<Bytes> plain_to_der(EVP_PKEY* key, const unsigned char* value, size_t size) {
  const int bits = EVP_PKEY_get_bits(key);
  const size_t half = bits > 0 ? (static_cast<size_t>(bits) + 7) / 8 : 0;
  if (half == 0 || size != 2 * half) return std::nullopt;
  EcdsaSigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(value, static_cast<int>(half), nullptr);
  BIGNUM* s = BN_bin2bn(value + half, static_cast<int>(half), nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

// The signature value as the EVP verification takes it (a plain ECDSA value converted).
std::optional<Bytes> value_of(CMS_SignerInfo* si, EVP_PKEY* key, bool plain) {
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  if (!value) return std::nullopt;
  const unsigned char* data = ASN1_STRING_get0_data(value);
  const auto size = static_cast<size_t>(ASN1_STRING_length(value));
  if (plain) return plain_to_der(key, data, size);
  return Bytes(data, data + size);
}

// The signed attributes as DER, in the order received (as OpenSSL's own check re-encodes
// them): what the signature value signs.
std::optional<Bytes> signed_attributes_der(CMS_SignerInfo* si) {
  const int count = CMS_signed_get_attr_count(si);
  if (count <= 0) return std::nullopt;
  AttributeStackPtr attributes(sk_X509_ATTRIBUTE_new_null());
  if (!attributes) return std::nullopt;
  for (int i = 0; i < count; ++i)
    if (!sk_X509_ATTRIBUTE_push(attributes.get(), CMS_signed_get_attr(si, i))) return std::nullopt;
  unsigned char* der = nullptr;
  const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes.get()), &der,
                                   ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  if (length <= 0) return std::nullopt;
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

bool digest_verify(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, const Bytes& value) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), value.data(), value.size(), data.data(), data.size()) == 1;
}

// A value over a digest itself: RSA PKCS#1 v1.5 with the DigestInfo of `md`, or ECDSA.
bool verify_over_digest(CMS_SignerInfo* si, EVP_PKEY* key, const Bytes& digest) {
  X509_ALGOR* digest_algorithm = nullptr;
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, &signature_algorithm);
  const ASN1_OBJECT* object = nullptr;
  if (digest_algorithm) X509_ALGOR_get0(&object, nullptr, nullptr, digest_algorithm);
  const EVP_MD* md = object ? EVP_get_digestbyobj(object) : nullptr;
  const std::optional<OwnAlgorithm> own = own_algorithm(signature_algorithm);
  const int type = EVP_PKEY_get_base_id(key);
  // EdDSA without signed attributes signs the whole content, which is not at hand here.
  if (!md || type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) return false;
  if (own && own->key_type != type) return false;
  const ASN1_OBJECT* signature_oid = nullptr;
  if (signature_algorithm) X509_ALGOR_get0(&signature_oid, nullptr, nullptr, signature_algorithm);
  if (OBJ_obj2nid(signature_oid) == NID_rsassaPss) return false;
  const std::optional<Bytes> value = value_of(si, key, own && own->plain);
  if (!value) return false;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  if (type == EVP_PKEY_RSA && (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
                               EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1))
    return false;
  return EVP_PKEY_verify(ctx.get(), value->data(), value->size(), digest.data(), digest.size()) ==
         1;
}

bool verify_attributes(CMS_SignerInfo* si, EVP_PKEY* key, const OwnAlgorithm& own) {
  if (EVP_PKEY_get_base_id(key) != own.key_type) return false;
  const std::optional<Bytes> data = signed_attributes_der(si);
  const std::optional<Bytes> value = value_of(si, key, own.plain);
  return data && value && digest_verify(key, own.md, *data, *value);
}

}  // namespace

bool has_signed_attributes(CMS_SignerInfo* si) { return CMS_signed_get_attr_count(si) > 0; }

bool signature_value_verifies(CMS_SignerInfo* si, X509* cert, const Bytes* content_digest) {
  if (!si || !cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  bool ok = false;
  if (!key) {
    ok = false;
  } else if (!has_signed_attributes(si)) {
    ok = content_digest && verify_over_digest(si, key, *content_digest);
  } else {
    X509_ALGOR* signature_algorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_algorithm);
    if (const std::optional<OwnAlgorithm> own = own_algorithm(signature_algorithm)) {
      ok = verify_attributes(si, key, *own);
    } else {
      CMS_SignerInfo_set1_signer_cert(si, cert);
      ok = CMS_SignerInfo_verify(si) == 1;
    }
  }
  ERR_clear_error();
  return ok;
}

}  // namespace pades_core::engine
