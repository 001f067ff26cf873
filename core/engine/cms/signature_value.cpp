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
using RsaPssParamsPtr = std::unique_ptr<RSA_PSS_PARAMS, ossl::Free<RSA_PSS_PARAMS_free>>;
using X509AlgorPtr = std::unique_ptr<X509_ALGOR, ossl::Free<X509_ALGOR_free>>;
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

// RSASSA-PSS-params, their defaults filled in: SHA-1, MGF1 with SHA-1, 20 bytes of salt.
struct PssParameters {
  const EVP_MD* md = EVP_sha1();
  const EVP_MD* mgf1 = EVP_sha1();
  int salt = 20;
};

// A parameter that is an AlgorithmIdentifier's DER SEQUENCE, as the digest it names.
const EVP_MD* digest_in(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  return object ? EVP_get_digestbyobj(object) : nullptr;
}

// Absent when the parameters cannot be read, name another mask generation than MGF1, an
// unknown digest, an unusable salt length or a trailer other than 0xBC.
std::optional<PssParameters> pss_parameters(const X509_ALGOR* algorithm) {
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, algorithm);
  if (type != V_ASN1_SEQUENCE || !value) return std::nullopt;
  const auto* sequence = static_cast<const ASN1_STRING*>(value);
  const unsigned char* p = ASN1_STRING_get0_data(sequence);
  RsaPssParamsPtr params(d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_length(sequence)));
  if (!params) return std::nullopt;
  PssParameters out;
  if (params->hashAlgorithm) out.md = digest_in(params->hashAlgorithm);
  if (params->maskGenAlgorithm) {
    const ASN1_OBJECT* mgf = nullptr;
    int mgf_type = 0;
    const void* mgf_value = nullptr;
    X509_ALGOR_get0(&mgf, &mgf_type, &mgf_value, params->maskGenAlgorithm);
    if (OBJ_obj2nid(mgf) != NID_mgf1 || mgf_type != V_ASN1_SEQUENCE || !mgf_value)
      return std::nullopt;
    const auto* hash = static_cast<const ASN1_STRING*>(mgf_value);
    const unsigned char* q = ASN1_STRING_get0_data(hash);
    X509AlgorPtr mgf_hash(d2i_X509_ALGOR(nullptr, &q, ASN1_STRING_length(hash)));
    out.mgf1 = mgf_hash ? digest_in(mgf_hash.get()) : nullptr;
  }
  if (params->saltLength) {
    const long salt = ASN1_INTEGER_get(params->saltLength);
    if (salt < 0 || salt > 1024) return std::nullopt;
    out.salt = static_cast<int>(salt);
  }
  if (params->trailerField && ASN1_INTEGER_get(params->trailerField) != 1) return std::nullopt;
  if (!out.md || !out.mgf1) return std::nullopt;
  return out;
}

// A value over a digest itself: RSA PKCS#1 v1.5 with the DigestInfo of `md`, RSA-PSS with its
// own parameters (whose digest must be the SignerInfo's), or ECDSA.
bool verify_over_digest(CMS_SignerInfo* si, EVP_PKEY* key, const Bytes& digest) {
  X509_ALGOR* digest_algorithm = nullptr;
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, &signature_algorithm);
  const EVP_MD* md = digest_algorithm ? digest_in(digest_algorithm) : nullptr;
  const std::optional<OwnAlgorithm> own = own_algorithm(signature_algorithm);
  const int type = EVP_PKEY_get_base_id(key);
  if (!md || (own && own->key_type != type)) return false;
  const ASN1_OBJECT* signature_oid = nullptr;
  if (signature_algorithm) X509_ALGOR_get0(&signature_oid, nullptr, nullptr, signature_algorithm);
  std::optional<PssParameters> pss;
  if (OBJ_obj2nid(signature_oid) == NID_rsassaPss) {
    pss = pss_parameters(signature_algorithm);
    if (!pss || EVP_MD_get_type(pss->md) != EVP_MD_get_type(md) ||
        (type != EVP_PKEY_RSA && type != EVP_PKEY_RSA_PSS))
      return false;
  }
  const std::optional<Bytes> value = value_of(si, key, own && own->plain);
  if (!value) return false;
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  if (pss) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), pss->mgf1) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), pss->salt) != 1)
      return false;
  } else if (type == EVP_PKEY_RSA &&
             (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
              EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)) {
    return false;
  }
  return EVP_PKEY_verify(ctx.get(), value->data(), value->size(), digest.data(), digest.size()) ==
         1;
}

// Without signed attributes: EdDSA over the content itself, anything else over its digest.
bool verify_without_attributes(CMS_SignerInfo* si, EVP_PKEY* key, SignedContent content) {
  const int type = EVP_PKEY_get_base_id(key);
  if (type != EVP_PKEY_ED25519 && type != EVP_PKEY_ED448)
    return content.digest && verify_over_digest(si, key, *content.digest);
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_algorithm);
  const std::optional<OwnAlgorithm> own = own_algorithm(signature_algorithm);
  if (!own || own->key_type != type || !content.bytes) return false;
  const std::optional<Bytes> value = value_of(si, key, false);
  return value && digest_verify(key, nullptr, *content.bytes, *value);
}

bool verify_attributes(CMS_SignerInfo* si, EVP_PKEY* key, const OwnAlgorithm& own) {
  if (EVP_PKEY_get_base_id(key) != own.key_type) return false;
  const std::optional<Bytes> data = signed_attributes_der(si);
  const std::optional<Bytes> value = value_of(si, key, own.plain);
  return data && value && digest_verify(key, own.md, *data, *value);
}

}  // namespace

bool has_signed_attributes(CMS_SignerInfo* si) { return CMS_signed_get_attr_count(si) > 0; }

bool signs_content_itself(CMS_SignerInfo* si) {
  X509_ALGOR* signature_algorithm = nullptr;
  if (si) CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_algorithm);
  const std::optional<OwnAlgorithm> own = own_algorithm(signature_algorithm);
  ERR_clear_error();
  return own && (own->key_type == EVP_PKEY_ED25519 || own->key_type == EVP_PKEY_ED448);
}

bool signature_value_verifies(CMS_SignerInfo* si, X509* cert, SignedContent content) {
  if (!si || !cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  bool ok = false;
  if (!key) {
    ok = false;
  } else if (!has_signed_attributes(si)) {
    ok = verify_without_attributes(si, key, content);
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
