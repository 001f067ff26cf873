// A throw-away PKI for the signature inspection tests: keys, certificates with exactly the
// names, serials and validity a case needs, CMS signatures and RFC 3161 tokens made by
// OpenSSL's own signer and time-stamp responder.
#pragma once

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/civil_time.h"
#include "engine/base/ossl.h"

namespace inspection_test {

using pades_core::engine::BioPtr;
using pades_core::engine::Bytes;
using pades_core::engine::CmsPtr;
using pades_core::engine::EvpPkeyPtr;
using pades_core::engine::X509Ptr;

// (short attribute name, value) in order: {"CN", "Ana"}, {"OU", "Prva"}, {"OU", "Druga"}.
using Attributes = std::vector<std::pair<std::string, std::string>>;

inline void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + pades_core::ossl::drain_errors());
}

// A P-256 key, or one of `type`: "RSA", "ED25519", "ED448".
inline EvpPkeyPtr make_key(const std::string& type = "EC") {
  EvpPkeyPtr key(type == "EC"    ? EVP_EC_gen("P-256")
                 : type == "RSA" ? EVP_RSA_gen(3072)
                                 : EVP_PKEY_Q_keygen(nullptr, nullptr, type.c_str()));
  require(key != nullptr, "key generation " + type);
  return key;
}

struct CertSpec {
  Attributes subject = {{"CN", "Test Potpisnik"}, {"O", "Test d.o.o."}, {"C", "ME"}};
  Attributes issuer;  // empty: self-issued
  Bytes serial = {0x01, 0x23};
  std::string not_before = "20240305140709Z";
  std::string not_after = "20340305140709Z";
  bool time_stamping = false;  // critical extended key usage timeStamping (a TSA)
  bool ca = false;             // basic constraints CA:TRUE and the CA's key usages

  CertSpec& with_subject(Attributes a) {
    subject = std::move(a);
    return *this;
  }
  CertSpec& with_issuer(Attributes a) {
    issuer = std::move(a);
    return *this;
  }
  CertSpec& with_serial(Bytes s) {
    serial = std::move(s);
    return *this;
  }
  CertSpec& as_tsa() {
    time_stamping = true;
    return *this;
  }
  CertSpec& as_ca() {
    ca = true;
    return *this;
  }
};

inline X509_NAME* build_name(const Attributes& attributes) {
  X509_NAME* name = X509_NAME_new();
  for (const auto& [field, value] : attributes) {
    // An empty value bypasses OpenSSL's minimum lengths, to make names other CAs write.
    const int type = value.empty() ? V_ASN1_UTF8STRING : MBSTRING_UTF8;
    require(X509_NAME_add_entry_by_txt(name, field.c_str(), type,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "X509_NAME_add_entry_by_txt " + field);
  }
  return name;
}

// A certificate for `key`, signed by `issuer_key`.
inline X509Ptr make_cert(const CertSpec& spec, EVP_PKEY* key, EVP_PKEY* issuer_key) {
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), 2);
  pades_core::engine::BignumPtr bn(
      BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr));
  pades_core::engine::Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  X509_set_serialNumber(cert.get(), serial.get());
  X509_NAME* subject = build_name(spec.subject);
  X509_NAME* issuer = build_name(spec.issuer.empty() ? spec.subject : spec.issuer);
  X509_set_subject_name(cert.get(), subject);
  X509_set_issuer_name(cert.get(), issuer);
  X509_NAME_free(subject);
  X509_NAME_free(issuer);
  ASN1_TIME* from = ASN1_TIME_new();
  ASN1_TIME* to = ASN1_TIME_new();
  require(ASN1_TIME_set_string_X509(from, spec.not_before.c_str()) == 1 &&
              ASN1_TIME_set_string_X509(to, spec.not_after.c_str()) == 1,
          "validity");
  X509_set1_notBefore(cert.get(), from);
  X509_set1_notAfter(cert.get(), to);
  ASN1_TIME_free(from);
  ASN1_TIME_free(to);
  X509_set_pubkey(cert.get(), key);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  std::vector<std::pair<int, const char*>> extensions = {{NID_subject_key_identifier, "hash"}};
  if (spec.time_stamping) extensions.push_back({NID_ext_key_usage, "critical,timeStamping"});
  if (spec.ca) {
    extensions.push_back({NID_basic_constraints, "critical,CA:TRUE"});
    extensions.push_back({NID_key_usage, "critical,keyCertSign,cRLSign"});
  }
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  require(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// A key with its certificate.
struct Identity {
  EvpPkeyPtr key;
  X509Ptr cert;
};

inline Identity make_identity(const CertSpec& spec, EVP_PKEY* issuer_key = nullptr,
                              const std::string& key_type = "EC") {
  Identity id;
  id.key = make_key(key_type);
  id.cert = make_cert(spec, id.key.get(), issuer_key ? issuer_key : id.key.get());
  return id;
}

inline Bytes sha256(const void* data, size_t size) {
  Bytes out(32);
  unsigned int length = 0;
  require(EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) == 1, "EVP_Digest");
  return out;
}

inline std::string der_of(CMS_ContentInfo* cms) {
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms, &der);
  require(length > 0, "i2d_CMS_ContentInfo");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

inline std::string der_of_cert(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  require(length > 0, "i2d_X509");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

// The digest of `data` with `md` (SHAKE256 as 512 bits, as a CMS names it).
inline Bytes digest_of(const EVP_MD* md, const std::string& data) {
  pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  require(ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
              EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1,
          "EVP_DigestUpdate");
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) {
    out.resize(64);
    require(EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) == 1, "EVP_DigestFinalXOF");
    return out;
  }
  require(EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1, "EVP_DigestFinal_ex");
  out.resize(length);
  return out;
}

// An RFC 3161 token (DER ContentInfo) over a SHA-256 imprint, with genTime `when`, made by
// OpenSSL's time-stamp responder. With `chain`, the token carries those certificates and its
// ESS attribute lists them after the authority's own.
inline std::string make_timestamp_token(const Bytes& imprint, const Identity& tsa, std::time_t when,
                                        const std::vector<X509*>& chain = {}) {
  TS_REQ* req = TS_REQ_new();
  TS_MSG_IMPRINT* mi = TS_MSG_IMPRINT_new();
  X509_ALGOR* algo = X509_ALGOR_new();
  X509_ALGOR_set0(algo, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  TS_MSG_IMPRINT_set_algo(mi, algo);
  TS_MSG_IMPRINT_set_msg(mi, const_cast<unsigned char*>(imprint.data()),
                         static_cast<int>(imprint.size()));
  TS_REQ_set_version(req, 1);
  TS_REQ_set_msg_imprint(req, mi);
  TS_REQ_set_cert_req(req, 1);
  X509_ALGOR_free(algo);
  TS_MSG_IMPRINT_free(mi);
  BioPtr req_bio(BIO_new(BIO_s_mem()));
  require(i2d_TS_REQ_bio(req_bio.get(), req) == 1, "i2d_TS_REQ_bio");
  TS_REQ_free(req);

  TS_RESP_CTX* ctx = TS_RESP_CTX_new();
  require(TS_RESP_CTX_set_signer_cert(ctx, tsa.cert.get()) == 1, "TSA certificate");
  require(TS_RESP_CTX_set_signer_key(ctx, tsa.key.get()) == 1, "TSA key");
  TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256());
  ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
  TS_RESP_CTX_set_def_policy(ctx, policy);
  ASN1_OBJECT_free(policy);
  TS_RESP_CTX_add_md(ctx, EVP_sha256());
  if (!chain.empty()) {
    STACK_OF(X509)* certs = sk_X509_new_null();
    for (X509* cert : chain) sk_X509_push(certs, cert);
    require(TS_RESP_CTX_set_certs(ctx, certs) == 1, "TS_RESP_CTX_set_certs");
    sk_X509_free(certs);
    TS_RESP_CTX_add_flags(ctx, TS_ESS_CERT_ID_CHAIN);
  }
  TS_RESP_CTX_set_time_cb(
      ctx,
      [](TS_RESP_CTX*, void* data, long* sec, long* usec) {
        *sec = static_cast<long>(*static_cast<std::time_t*>(data));
        *usec = 0;
        return 1;
      },
      &when);
  TS_RESP* resp = TS_RESP_create_response(ctx, req_bio.get());
  TS_RESP_CTX_free(ctx);
  require(resp != nullptr, "TS_RESP_create_response");
  PKCS7* token = TS_RESP_get_token(resp);
  require(token != nullptr, "the TSA refused the request");
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(token, &der);
  TS_RESP_free(resp);
  require(length > 0, "i2d_PKCS7");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

struct CmsSpec {
  const Identity* signer = nullptr;
  // The certificates the CMS carries, in this order (the signer's may be left out).
  std::vector<X509*> certs;
  bool use_key_id = false;  // the SignerInfo names its certificate by key identifier
  // A signature time-stamp token from this TSA at this time; over other bytes than the
  // signature value when `timestamp_other_bytes` is set.
  const Identity* tsa = nullptr;
  std::time_t ts_time = 0;
  bool timestamp_other_bytes = false;
  // Bytes put into the time-stamp token attribute instead of a real token.
  std::string raw_token;
  // A signing-certificate-v2 attribute naming the signer's certificate (CAdES).
  bool ess = false;
  // A signed content time-stamp (id-aa-ets-contentTimestamp) over the data, from this TSA at
  // this time.
  const Identity* content_tsa = nullptr;
  std::time_t content_ts_time = 0;
  // The signature time-stamp token carries these certificates, and its ESS attribute lists
  // them after the authority's own.
  std::vector<X509*> timestamp_chain;
  // An ESS signing-certificate attribute (v2, or v1) listing these certificates in this order:
  // the first names the signer.
  std::vector<X509*> ess_list;
  bool ess_v1 = false;
  // No signed attributes: the value signs the digest of the data itself.
  bool no_signed_attributes = false;
  const EVP_MD* md = EVP_sha256();
  // adbe.pkcs7.sha1: the CMS carries the SHA-1 of the data as its content and signs that.
  bool sha1_content = false;

  explicit CmsSpec(const Identity* by = nullptr) : signer(by) {}
  CmsSpec& listing_in_ess(std::vector<X509*> list, bool v1 = false) {
    ess_list = std::move(list);
    ess_v1 = v1;
    return *this;
  }
  CmsSpec& without_signed_attributes() {
    no_signed_attributes = true;
    return *this;
  }
  CmsSpec& with_digest(const EVP_MD* digest) {
    md = digest;
    return *this;
  }
  CmsSpec& carrying_sha1_of_the_data() {
    sha1_content = true;
    return *this;
  }
  CmsSpec& with_timestamp_listing(std::vector<X509*> chain) {
    timestamp_chain = std::move(chain);
    return *this;
  }
  CmsSpec& with_certs(std::vector<X509*> c) {
    certs = std::move(c);
    return *this;
  }
  CmsSpec& by_key_id(bool on = true) {
    use_key_id = on;
    return *this;
  }
  CmsSpec& with_timestamp(const Identity* by, std::time_t when) {
    tsa = by;
    ts_time = when;
    return *this;
  }
  CmsSpec& with_raw_token(std::string bytes) {
    raw_token = std::move(bytes);
    return *this;
  }
  CmsSpec& over_other_bytes() {
    timestamp_other_bytes = true;
    return *this;
  }
  CmsSpec& naming_signer_by_ess() {
    ess = true;
    return *this;
  }
  CmsSpec& with_content_timestamp(const Identity* by, std::time_t when) {
    content_tsa = by;
    content_ts_time = when;
    return *this;
  }
};

// Adds an ESS signing-certificate attribute listing `list` (the first as the signer).
inline void add_ess_list(CMS_SignerInfo* si, const std::vector<X509*>& list, bool v1) {
  STACK_OF(X509)* rest = sk_X509_new_null();
  for (size_t i = 1; i < list.size(); ++i) sk_X509_push(rest, list[i]);
  if (v1) {
    ESS_SIGNING_CERT* sc = OSSL_ESS_signing_cert_new_init(list[0], rest, 1);
    unsigned char* der = nullptr;
    const int length = sc ? i2d_ESS_SIGNING_CERT(sc, &der) : 0;
    ESS_SIGNING_CERT_free(sc);
    require(length > 0 && CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificate,
                                                      V_ASN1_SEQUENCE, der, length) == 1,
            "ESS signing-certificate");
    OPENSSL_free(der);
  } else {
    ESS_SIGNING_CERT_V2* sc = OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), list[0], rest, 1);
    unsigned char* der = nullptr;
    const int length = sc ? i2d_ESS_SIGNING_CERT_V2(sc, &der) : 0;
    ESS_SIGNING_CERT_V2_free(sc);
    require(length > 0 && CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2,
                                                      V_ASN1_SEQUENCE, der, length) == 1,
            "ESS signing-certificate-v2");
    OPENSSL_free(der);
  }
  sk_X509_free(rest);
}

// A detached CMS SignedData over `data` (or, for adbe.pkcs7.sha1, one carrying its SHA-1).
inline std::string make_cms(const std::string& signed_data, const CmsSpec& spec) {
  const Bytes sha1 = digest_of(EVP_sha1(), signed_data);
  const std::string data = spec.sha1_content ? std::string(sha1.begin(), sha1.end()) : signed_data;
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  unsigned flags = CMS_BINARY | CMS_NOCERTS | CMS_PARTIAL;
  if (!spec.sha1_content) flags |= CMS_DETACHED;
  if (spec.use_key_id) flags |= CMS_USE_KEYID;
  if (spec.no_signed_attributes) flags |= CMS_NOATTR;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  CMS_SignerInfo* signer =
      CMS_add1_signer(cms.get(), spec.signer->cert.get(), spec.signer->key.get(), spec.md,
                      spec.ess ? flags | CMS_CADES : flags);
  require(signer != nullptr, "CMS_add1_signer");
  if (!spec.ess_list.empty()) add_ess_list(signer, spec.ess_list, spec.ess_v1);
  if (spec.content_tsa) {
    const std::string token = make_timestamp_token(sha256(data.data(), data.size()),
                                                   *spec.content_tsa, spec.content_ts_time);
    ASN1_OBJECT* oid = OBJ_txt2obj("1.2.840.113549.1.9.16.2.20", 1);
    const int added = CMS_signed_add1_attr_by_OBJ(signer, oid, V_ASN1_SEQUENCE, token.data(),
                                                  static_cast<int>(token.size()));
    ASN1_OBJECT_free(oid);
    require(added == 1, "content time-stamp attribute");
  }
  require(CMS_final(cms.get(), in.get(), nullptr, flags) == 1, "CMS_final");
  for (X509* cert : spec.certs) require(CMS_add1_cert(cms.get(), cert) == 1, "CMS_add1_cert");
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  if (!spec.raw_token.empty())
    require(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          spec.raw_token.data(),
                                          static_cast<int>(spec.raw_token.size())) == 1,
            "timestamp attribute");
  if (spec.tsa) {
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    const std::string other = "other bytes";
    const Bytes imprint =
        spec.timestamp_other_bytes
            ? sha256(other.data(), other.size())
            : sha256(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
    const std::string token =
        make_timestamp_token(imprint, *spec.tsa, spec.ts_time, spec.timestamp_chain);
    require(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          token.data(), static_cast<int>(token.size())) == 1,
            "timestamp attribute");
  }
  return der_of(cms.get());
}

// How a CMS is signed that OpenSSL's CMS layer cannot sign (EdDSA, ECDSA with SHA-3, ECDSA
// in the plain r‖s format): the SignerInfo is set up by OpenSSL with a digest it accepts for
// the key (`stand_in`), then given its own algorithms, and its signed attributes are signed
// with EVP.
struct HandSignature {
  const Identity* signer = nullptr;
  const EVP_MD* md = nullptr;        // the digestAlgorithm and the messageDigest's digest
  const EVP_MD* stand_in = nullptr;  // what CMS_add1_signer takes for this key
  std::string signature_oid;         // the signatureAlgorithm
  const EVP_MD* value_md = nullptr;  // the signature's own digest; null for EdDSA
  bool plain = false;                // ECDSA value as r‖s
  // SHAKE256 named as id-shake256-len with this output length in bits (0: by its own OID).
  int shake_len_bits = 0;
  // The signed attributes are written, and signed, in the reverse of their DER order.
  bool attributes_out_of_order = false;
  // No signed attributes: the value signs the data itself (EdDSA) or its digest.
  bool without_signed_attributes = false;
  // The data is encapsulated as content of this type (a time-stamp token's TSTInfo, with
  // "1.2.840.113549.1.9.16.1.4"); empty: detached data.
  std::string content_type_oid = {};
  // A signing-certificate-v2 attribute naming these certificates (the first as the signer).
  std::vector<X509*> ess_list = {};
};

// The SignerInfo's signed attributes as a DER SET: sorted (`item` PKCS7_ATTR_SIGN) or in the
// order given (PKCS7_ATTR_VERIFY), that order reversed on request.
inline std::string signed_attributes_der(CMS_SignerInfo* si, const ASN1_ITEM* item, bool reversed) {
  STACK_OF(X509_ATTRIBUTE)* attributes = sk_X509_ATTRIBUTE_new_null();
  const int count = CMS_signed_get_attr_count(si);
  for (int i = 0; i < count; ++i)
    sk_X509_ATTRIBUTE_push(attributes, CMS_signed_get_attr(si, reversed ? count - 1 - i : i));
  unsigned char* der = nullptr;
  const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes), &der, item);
  sk_X509_ATTRIBUTE_free(attributes);
  require(length > 0, "signed attributes DER");
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

inline std::string make_cms_by_hand(const std::string& data, const HandSignature& how,
                                    const std::vector<X509*>& certs) {
  const bool encapsulated = !how.content_type_oid.empty();
  const unsigned flags = (encapsulated ? 0u : CMS_DETACHED) | CMS_BINARY | CMS_NOCERTS |
                         CMS_PARTIAL | CMS_NOSMIMECAP |
                         (how.without_signed_attributes ? CMS_NOATTR : 0u);
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  EVP_PKEY* key = how.signer->key.get();
  if (encapsulated) {
    ASN1_OBJECT* type = OBJ_txt2obj(how.content_type_oid.c_str(), 1);
    require(type && CMS_set1_eContentType(cms.get(), type) == 1, "eContentType");
    ASN1_OBJECT_free(type);
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    require(content != nullptr, "CMS_get0_content");
    ASN1_OCTET_STRING_free(*content);
    *content = ASN1_OCTET_STRING_new();
    require(*content &&
                ASN1_OCTET_STRING_set(*content, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size())) == 1,
            "eContent");
  }
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), how.signer->cert.get(), key, how.stand_in, flags);
  require(si != nullptr, "CMS_add1_signer");
  X509_ALGOR* digest_algorithm = nullptr;
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_algorithm, &signature_algorithm);
  if (how.shake_len_bits) {
    ASN1_INTEGER* bits = ASN1_INTEGER_new();
    require(bits && ASN1_INTEGER_set(bits, how.shake_len_bits) == 1 &&
                X509_ALGOR_set0(digest_algorithm, OBJ_txt2obj("2.16.840.1.101.3.4.2.18", 1),
                                V_ASN1_INTEGER, bits) == 1,
            "id-shake256-len");
  } else {
    require(X509_ALGOR_set0(digest_algorithm, OBJ_nid2obj(EVP_MD_get_type(how.md)), V_ASN1_UNDEF,
                            nullptr) == 1,
            "digest algorithm");
  }
  require(X509_ALGOR_set0(signature_algorithm, OBJ_txt2obj(how.signature_oid.c_str(), 1),
                          V_ASN1_UNDEF, nullptr) == 1,
          "signature algorithm");
  if (how.without_signed_attributes) {
    // The value over the data itself; ECDSA's digest of it is the digest the value signs.
    pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t size = 0;
    const bool init = ctx &&
                      EVP_DigestSignInit(ctx.get(), nullptr, how.value_md, nullptr, key) == 1 &&
                      EVP_DigestSign(ctx.get(), nullptr, &size, bytes, data.size()) == 1;
    Bytes value(size);
    require(init && EVP_DigestSign(ctx.get(), value.data(), &size, bytes, data.size()) == 1,
            "EVP_DigestSign");
    value.resize(size);
    require(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(),
                            static_cast<int>(value.size())) == 1,
            "signature value");
    for (X509* cert : certs) require(CMS_add1_cert(cms.get(), cert) == 1, "CMS_add1_cert");
    return der_of(cms.get());
  }
  const Bytes digest = digest_of(how.md, data);
  ASN1_OBJECT* content_type =
      OBJ_txt2obj(encapsulated ? how.content_type_oid.c_str() : "1.2.840.113549.1.7.1", 1);
  require(CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, content_type, -1) ==
                  1 &&
              CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                                          digest.data(), static_cast<int>(digest.size())) == 1,
          "signed attributes");
  ASN1_OBJECT_free(content_type);
  if (!how.ess_list.empty()) add_ess_list(si, how.ess_list, false);
  // The CMS writes its attributes in DER order; out of order, they are written reversed.
  const std::string sorted = signed_attributes_der(si, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN), false);
  const std::string signed_attributes =
      how.attributes_out_of_order
          ? signed_attributes_der(si, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY), true)
          : sorted;
  require(signed_attributes != sorted || !how.attributes_out_of_order, "attributes in order");
  const auto* der = reinterpret_cast<const unsigned char*>(signed_attributes.data());
  const size_t length = signed_attributes.size();
  pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  size_t size = 0;
  const bool init = ctx &&
                    EVP_DigestSignInit(ctx.get(), nullptr, how.value_md, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx.get(), nullptr, &size, der, length) == 1;
  Bytes value(size);
  const bool signed_ok = init && EVP_DigestSign(ctx.get(), value.data(), &size, der, length) == 1;
  require(signed_ok, "EVP_DigestSign");
  value.resize(size);
  if (how.plain) {
    const unsigned char* p = value.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(value.size()));
    require(sig != nullptr, "d2i_ECDSA_SIG");
    const size_t half = (static_cast<size_t>(EVP_PKEY_get_bits(key)) + 7) / 8;
    Bytes plain(2 * half);
    const bool padded =
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), plain.data(), static_cast<int>(half)) > 0 &&
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), plain.data() + half, static_cast<int>(half)) > 0;
    ECDSA_SIG_free(sig);
    require(padded, "r||s");
    value = std::move(plain);
  }
  require(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(),
                          static_cast<int>(value.size())) == 1,
          "signature value");
  for (X509* cert : certs) require(CMS_add1_cert(cms.get(), cert) == 1, "CMS_add1_cert");
  std::string out = der_of(cms.get());
  if (how.attributes_out_of_order) {
    // [0] IMPLICIT in the SignerInfo; the same length either way.
    std::string written = sorted;
    std::string reversed = signed_attributes;
    written[0] = reversed[0] = '\xA0';
    const size_t at = out.find(written);
    require(at != std::string::npos, "signed attributes in the CMS");
    out.replace(at, written.size(), reversed);
  }
  return out;
}

// Seconds since the epoch of a UTC time.
inline std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<std::time_t>(pades_core::engine::utc_seconds_of(t));
}

}  // namespace inspection_test

namespace inspection_test {

// The identities most cases share, made once per test program.
struct Pki {
  Identity ca;
  Identity signer;
  Identity tsa;
};

inline const Pki& pki() {
  static const Pki shared = [] {
    Pki p;
    const Attributes ca_name = {{"CN", "Test CA"}, {"O", "Test d.o.o."}, {"C", "ME"}};
    p.ca = make_identity(CertSpec().with_subject(ca_name).with_serial({0x10}).as_ca());
    p.signer = make_identity(CertSpec()
                                 .with_subject({{"C", "ME"},
                                                {"O", "Test d.o.o."},
                                                {"OU", "Prva"},
                                                {"OU", "Druga"},
                                                {"CN", "Đorđe Šćepanović"},
                                                {"serialNumber", "1234567890123"}})
                                 .with_issuer(ca_name)
                                 .with_serial({0x00, 0xAB}),
                             p.ca.key.get());
    p.tsa = make_identity(CertSpec()
                              .with_subject({{"CN", "Test TSA"}, {"O", "Test d.o.o."}})
                              .with_issuer(ca_name)
                              .with_serial({0x20})
                              .as_tsa(),
                          p.ca.key.get());
    return p;
  }();
  return shared;
}

// A signature by the shared signer, carrying its certificate and the CA's.
inline CmsSpec signer_cms() {
  return CmsSpec(&pki().signer).with_certs({pki().ca.cert.get(), pki().signer.cert.get()});
}

}  // namespace inspection_test
