#include "engine/verify/crypto_constraints.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

#include "engine/base/civil_time.h"

namespace pades_core::engine {

namespace {

using Family = Mechanism::Family;

// Until when a mechanism is acceptable: a digest by its NID, a key of a family below
// `below_bits`. `ends` is the first day it no longer is; absent: it never was.
struct Sunset {
  Family family;
  int digest_nid;
  int below_bits;
  std::optional<Day> ends;
};

// The dates of ETSI TS 119 312 V2.1.1 (2026-06), Cryptographic Suites: RSA and DSA moduli
// under 3000 bits, elliptic curves under 256 bits and SHA-224 end with 2028. What that version no
// longer lists keeps the end that ETSI's earlier catalogues of algorithms for signatures (TS 102
// 176-1, the first versions of TS 119 312) gave it: SHA-1 for signatures ended with 2009, RSA and
// DSA moduli under 1900 bits and curves under 224 bits with 2013; MD2, MD4, MD5 and moduli under
// 1024 bits were never in them. Rows of one family are in ascending `below_bits`: a key takes
// the first that it is below. Whatever the table does not name (SHA-2 from SHA-256 on, SHA-3,
// EdDSA, larger keys) has no end yet.
constexpr Day kEndOf2009{2010, 1, 1};
constexpr Day kEndOf2013{2014, 1, 1};
constexpr Day kEndOf2028{2029, 1, 1};
const std::array<Sunset, 13> kSunsets{{
    {Family::Digest, NID_md2, 0, std::nullopt},
    {Family::Digest, NID_md4, 0, std::nullopt},
    {Family::Digest, NID_md5, 0, std::nullopt},
    {Family::Digest, NID_sha1, 0, kEndOf2009},
    {Family::Digest, NID_sha224, 0, kEndOf2028},
    {Family::Rsa, 0, 1024, std::nullopt},
    {Family::Rsa, 0, 1900, kEndOf2013},
    {Family::Rsa, 0, 3000, kEndOf2028},
    {Family::Dsa, 0, 1024, std::nullopt},
    {Family::Dsa, 0, 1900, kEndOf2013},
    {Family::Dsa, 0, 3000, kEndOf2028},
    {Family::Ec, 0, 224, kEndOf2013},
    {Family::Ec, 0, 256, kEndOf2028},
}};

const Sunset* sunset_of(const Mechanism& m) {
  if (m.family == Family::Digest) {
    for (const Sunset& s : kSunsets)
      if (s.family == Family::Digest && s.digest_nid == m.digest_nid) return &s;
    return nullptr;
  }
  for (const Sunset& s : kSunsets)
    if (s.family == m.family && m.bits < s.below_bits) return &s;
  return nullptr;
}

std::time_t start_of(const Day& d) {
  std::tm t{};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  return static_cast<std::time_t>(utc_seconds_of(t));
}

std::string digest_name(int nid) {
  switch (nid) {
    case NID_md2:
      return "MD2";
    case NID_md4:
      return "MD4";
    case NID_md5:
      return "MD5";
    case NID_sha1:
      return "SHA-1";
    case NID_sha224:
      return "SHA-224";
    default:
      break;
  }
  const char* name = OBJ_nid2sn(nid);
  return name ? name : "nepoznat";
}

std::string name_of(const Mechanism& m) {
  const std::string bits = std::to_string(m.bits) + " bita";
  switch (m.family) {
    case Family::Digest:
      return "algoritam " + digest_name(m.digest_nid);
    case Family::Rsa:
      return "RSA ključ od " + bits;
    case Family::Dsa:
      return "DSA ključ od " + bits;
    case Family::Ec:
      return "ključ na eliptičkoj krivoj od " + bits;
    case Family::EdDsa:
      break;
  }
  return "EdDSA ključ";
}

// The object identifier of a digest, or of a key's algorithm.
std::string oid_of(const Mechanism& m) {
  int nid = m.digest_nid;
  switch (m.family) {
    case Family::Digest:
      break;
    case Family::Rsa:
      nid = NID_rsaEncryption;
      break;
    case Family::Dsa:
      nid = NID_dsa;
      break;
    case Family::Ec:
      nid = NID_X9_62_id_ecPublicKey;
      break;
    case Family::EdDsa:
      nid = NID_ED25519;
      break;
  }
  const ASN1_OBJECT* object = OBJ_nid2obj(nid);
  char text[128] = {};
  if (!object || OBJ_obj2txt(text, sizeof text, object, 1) <= 0) return {};
  return text;
}

std::optional<Mechanism> digest_mechanism(const X509_ALGOR* algorithm) {
  if (!algorithm) return std::nullopt;
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  const int nid = oid ? OBJ_obj2nid(oid) : NID_undef;
  if (nid == NID_undef) return std::nullopt;
  return Mechanism{Family::Digest, nid, 0};
}

// The digest that a signature algorithm names: sha1WithRSAEncryption's, ecdsa-with-SHA1's, or
// the one in RSA-PSS parameters (SHA-1 when they name none). Absent for a bare key algorithm
// (rsaEncryption), whose digest is the SignerInfo's own.
std::optional<Mechanism> signature_digest(const X509_ALGOR* algorithm) {
  if (!algorithm) return std::nullopt;
  const ASN1_OBJECT* oid = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, algorithm);
  const int nid = oid ? OBJ_obj2nid(oid) : NID_undef;
  if (nid == NID_rsassaPss) {
    if (type != V_ASN1_SEQUENCE || !value) return std::nullopt;
    const auto* sequence = static_cast<const ASN1_STRING*>(value);
    const unsigned char* p = ASN1_STRING_get0_data(sequence);
    std::unique_ptr<RSA_PSS_PARAMS, decltype(&RSA_PSS_PARAMS_free)> params(
        d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_length(sequence)), RSA_PSS_PARAMS_free);
    if (!params) return std::nullopt;
    if (!params->hashAlgorithm) return Mechanism{Family::Digest, NID_sha1, 0};
    return digest_mechanism(params->hashAlgorithm);
  }
  int digest_nid = NID_undef;
  if (nid == NID_undef || OBJ_find_sigid_algs(nid, &digest_nid, nullptr) != 1 ||
      digest_nid == NID_undef)
    return std::nullopt;
  return Mechanism{Family::Digest, digest_nid, 0};
}

std::optional<Mechanism> key_mechanism(X509* cert) {
  EVP_PKEY* key = cert ? X509_get0_pubkey(cert) : nullptr;
  if (!key) return std::nullopt;
  const int bits = EVP_PKEY_get_bits(key);
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA_PSS:
      return Mechanism{Family::Rsa, 0, bits};
    case EVP_PKEY_DSA:
      return Mechanism{Family::Dsa, 0, bits};
    case EVP_PKEY_EC:
      return Mechanism{Family::Ec, 0, bits};
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
      return Mechanism{Family::EdDsa, 0, bits};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string Weakness::describe() const {
  if (!since) return name + ", koji nije dovoljno siguran za elektronski potpis";
  return name + ", koji od " + std::to_string(since->day) + ". " + std::to_string(since->month) +
         ". " + std::to_string(since->year) + ". nije dovoljno siguran";
}

std::optional<Weakness> first_unacceptable(const std::vector<Mechanism>& used, std::time_t at) {
  for (const Mechanism& m : used) {
    const Sunset* sunset = sunset_of(m);
    if (!sunset) continue;
    if (sunset->ends && at < start_of(*sunset->ends)) continue;
    Weakness weak{name_of(m), sunset->ends, std::nullopt, oid_of(m),
                  m.family == Family::Digest ? 0 : m.bits};
    if (sunset->ends) weak.since_time = start_of(*sunset->ends);
    return weak;
  }
  return std::nullopt;
}

std::vector<Mechanism> mechanisms_of(CMS_SignerInfo* si, X509* cert) {
  std::vector<Mechanism> out;
  if (si) {
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
    for (const auto& m : {digest_mechanism(digest), signature_digest(signature)})
      if (m) out.push_back(*m);
  }
  if (auto key = key_mechanism(cert)) out.push_back(*key);
  ERR_clear_error();
  return out;
}

std::vector<Mechanism> token_mechanisms(CMS_ContentInfo* token, X509* tsa, TS_TST_INFO* info) {
  STACK_OF(CMS_SignerInfo)* infos = token ? CMS_get0_SignerInfos(token) : nullptr;
  CMS_SignerInfo* si =
      infos && sk_CMS_SignerInfo_num(infos) >= 1 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  std::vector<Mechanism> out = mechanisms_of(si, tsa);
  TS_MSG_IMPRINT* imprint = info ? TS_TST_INFO_get_msg_imprint(info) : nullptr;
  if (auto m = digest_mechanism(imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr))
    out.push_back(*m);
  ERR_clear_error();
  return out;
}

}  // namespace pades_core::engine
