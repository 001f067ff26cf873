// A throw-away PKI for the signature inspection tests: keys, certificates with exactly the
// names, serials and validity a case needs, CMS signatures and RFC 3161 tokens made by
// OpenSSL's own signer and time-stamp responder.
#pragma once

#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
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

inline EvpPkeyPtr make_key() {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  require(key != nullptr, "EVP_EC_gen");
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

inline Identity make_identity(const CertSpec& spec, EVP_PKEY* issuer_key = nullptr) {
  Identity id;
  id.key = make_key();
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

// An RFC 3161 token (DER ContentInfo) over a SHA-256 imprint, with genTime `when`, made by
// OpenSSL's time-stamp responder.
inline std::string make_timestamp_token(const Bytes& imprint, const Identity& tsa,
                                        std::time_t when) {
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
  // The digest of the signed bytes and attributes (SHA-256 unless given).
  const EVP_MD* digest = nullptr;

  explicit CmsSpec(const Identity* by = nullptr) : signer(by) {}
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
  CmsSpec& with_digest(const EVP_MD* md) {
    digest = md;
    return *this;
  }
};

// A detached CMS SignedData over `data`.
inline std::string make_cms(const std::string& data, const CmsSpec& spec) {
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOCERTS | CMS_PARTIAL;
  if (spec.use_key_id) flags |= CMS_USE_KEYID;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  CMS_SignerInfo* signer = CMS_add1_signer(
      cms.get(), spec.signer->cert.get(), spec.signer->key.get(),
      spec.digest ? spec.digest : EVP_sha256(), spec.ess ? flags | CMS_CADES : flags);
  require(signer != nullptr, "CMS_add1_signer");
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
    const std::string token = make_timestamp_token(imprint, *spec.tsa, spec.ts_time);
    require(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          token.data(), static_cast<int>(token.size())) == 1,
            "timestamp attribute");
  }
  return der_of(cms.get());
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
