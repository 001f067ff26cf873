// Signature verification, one table: each row makes its signed file itself (from the
// throw-away PKI of the inspection tests or from the test environment's signers), breaks or
// extends it as the case needs, and states the verdict that the verifier must give.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include "core/inspection_pdf_builder.h"
#include "pades_core/pades_core.h"
#include "pades_core/validation_report.h"
#include "support/environment.h"
#include "support/fixture.h"
#include "support/report_schema.h"

namespace {

using namespace inspection_test;
using pades_core::SignatureInfo;
using pades_core::VerifyOptions;
using velmora_test::fixture;
using velmora_test::TempDir;

// The subject of the shared throw-away CA, used as the issuer name of the certificates made below.
// A chain is built by matching issuer to subject, so this must stay equal to the name that
// pki().ca bears.
const Attributes kCaName = {{"CN", "Test CA"}, {"O", "Test d.o.o."}, {"C", "ME"}};

// Writes the certificate into the row's temporary folder and returns the path, ready for
// trust_files. A second call with the same name replaces the first file.
std::string pem_file(const TempDir& dir, const std::string& name, X509* cert) {
  const std::string path = dir.file(name);
  BioPtr bio(BIO_new_file(path.c_str(), "w"));
  require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return path;
}

// A CRL of the throw-away CA (or of `ca`) listing `revoked`, revoked at `revoked_at` (a year
// ago unless given).
std::string crl_of(const std::vector<X509*>& revoked = {}, std::time_t revoked_at = 0,
                   const Identity& ca = pki().ca) {
  // The order matters: issuer, dates and entries first, then the sort, then the signature, which
  // covers them. With nothing in `revoked` the loop is skipped and the CRL revokes nobody, which
  // is how many rows reach the revocation status "good" while offline.
  X509_CRL* crl = X509_CRL_new();
  // CRL versions count from zero, so 1 means version 2.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.cert.get()));
  const std::time_t now = std::time(nullptr);
  // Issued yesterday and due again in 30 days, so the CRL is current on whatever day the tests
  // run.
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - 86400);
  ASN1_TIME* next = ASN1_TIME_set(nullptr, now + 30 * 86400);
  // Zero stands for "not given" and turns into 365 days before now. All entries of one CRL share
  // this date.
  ASN1_TIME* when = ASN1_TIME_set(nullptr, revoked_at ? revoked_at : now - 365 * 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (X509* cert : revoked) {
    X509_REVOKED* entry = X509_REVOKED_new();
    // An entry names a certificate by serial number alone, so certificates of one CA need
    // different serial numbers here; otherwise revoking one would revoke another. The serial is
    // copied, while the add0 call below hands the entry itself to the CRL, which later frees it.
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(cert));
    X509_REVOKED_set_revocationDate(entry, when);
    X509_CRL_add0_revoked(crl, entry);
  }
  X509_CRL_sort(crl);
  require(X509_CRL_sign(crl, ca.key.get(), EVP_sha256()) > 0, "X509_CRL_sign");
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer for the DER itself, so it is copied into
  // the string and then released with OPENSSL_free.
  const int length = i2d_X509_CRL(crl, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  ASN1_TIME_free(when);
  X509_CRL_free(crl);
  return out;
}

// The signature time-stamp token that a CMS signature carries.
std::string token_of(const std::string& cms_der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cms_der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
  require(cms != nullptr, "d2i_CMS_ContentInfo");
  // Reads the first SignerInfo only, and expects it to carry the time-stamp attribute: the caller
  // must pass a CMS that was made with a signature time-stamp.
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(
      si, CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1));
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  // OpenSSL keeps a value of type SEQUENCE with its tag and length, so these bytes are the
  // complete DER of the token and can be put into another CMS as they are.
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value->value.sequence)),
                     static_cast<size_t>(ASN1_STRING_length(value->value.sequence)));
}

// A signer of the throw-away CA, valid only in 2024 and early 2025.
const Identity& expired_signer() {
  // Made on first use and then shared by the rows. The window is fixed: a time-stamp of June 2024
  // falls inside it and the day of the test run falls after it, so the verdict turns on whether a
  // proof of time is accepted.
  static const Identity id = [] {
    CertSpec spec = CertSpec()
                        .with_subject({{"CN", "Istekli Potpisnik"}, {"C", "ME"}})
                        .with_issuer(kCaName)
                        .with_serial({0x44});
    spec.not_before = "20240305140709Z";
    spec.not_after = "20250305140709Z";
    return make_identity(spec, pki().ca.key.get());
  }();
  return id;
}

// An RSA signer of the throw-away CA, for RSA-PSS.
const Identity& rsa_pss_signer() {
  // The key is an ordinary RSA key and the certificate says nothing about PSS; the padding is
  // chosen at signing. So one identity serves every combination of digest, MGF1 digest and salt
  // length. It is made once because generating a 3072-bit key is slow.
  static const Identity rsa = [] {
    Identity id;
    id.key.reset(EVP_RSA_gen(3072));
    id.cert = make_cert(CertSpec()
                            .with_subject({{"CN", "RSA-PSS Potpisnik"}, {"C", "ME"}})
                            .with_issuer(kCaName)
                            .with_serial({0x55}),
                        id.key.get(), pki().ca.key.get());
    return id;
  }();
  return rsa;
}

// RSA-PSS parameters: the digest, MGF1's digest, the salt's length.
struct Pss {
  // The defaults make Pss{} mean SHA-256 for both digests and a salt as long as that digest, 32
  // bytes.
  const EVP_MD* md = EVP_sha256();
  const EVP_MD* mgf1 = EVP_sha256();
  int salt = 32;
};

// Sets the PSS parameters on a SignerInfo's key context (OpenSSL then names them itself).
void use_pss(EVP_PKEY_CTX* ctx, const Pss& pss) {
  // The padding has to come first: OpenSSL refuses the MGF1 digest and the salt length on a
  // context that is not yet set to PSS. The chain of && keeps that order and stops at the first
  // failure.
  require(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, pss.mgf1) > 0 &&
              EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, pss.salt) > 0,
          "RSA-PSS parameters");
}

// A detached CMS over `data` by the RSA-PSS signer, its signed attributes signed with RSA-PSS
// (OpenSSL's defaults, or `pss`).
std::string rsa_pss_cms(const std::string& data, const std::optional<Pss>& pss) {
  // Builds the CMS in stages, because the padding can be chosen only between adding the signer and
  // signing: an empty partial CMS, the signer, the PSS settings, then CMS_final, which digests the
  // data and signs. Settings made after CMS_final would have no effect on the value.
  const Identity& rsa = rsa_pss_signer();
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  // CMS_PARTIAL puts off the signing until CMS_final, and CMS_KEY_PARAM gives the signer a key
  // context that can be adjusted before then. CMS_BINARY keeps the data from being changed by
  // line-ending conversion, which would alter the digest.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_KEY_PARAM;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), rsa.cert.get(), rsa.key.get(),
                                       pss ? pss->md : EVP_sha256(), flags);
  require(si != nullptr, "CMS_add1_signer");
  if (pss)
    use_pss(CMS_SignerInfo_get0_pkey_ctx(si), *pss);
  else
    require(
        EVP_PKEY_CTX_set_rsa_padding(CMS_SignerInfo_get0_pkey_ctx(si), RSA_PKCS1_PSS_PADDING) > 0,
        "RSA-PSS padding");
  require(CMS_final(cms.get(), in.get(), nullptr, flags) == 1, "CMS_final");
  // Reads back the algorithm that the SignerInfo names. Without this check a signature that fell
  // back to the older RSA padding would verify as well, and the PSS rows would pass without
  // testing PSS.
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &algorithm);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  require(OBJ_obj2nid(oid) == NID_rsassaPss, "the signature is not RSA-PSS");
  // The signer's certificate is already in the CMS through CMS_add1_signer, as CMS_NOCERTS is not
  // among the flags. The CA's has to be added here.
  require(CMS_add1_cert(cms.get(), pki().ca.cert.get()) == 1, "CMS_add1_cert");
  return der_of(cms.get());
}

// Leaves the salt length and MGF1 digest to OpenSSL, for the row that just needs some RSA-PSS
// signature.
std::string rsa_pss_cms(const std::string& data) { return rsa_pss_cms(data, std::nullopt); }

// id-RSASSA-PSS with `pss` as its RSASSA-PSS-params, each field written.
void set_pss_algorithm(X509_ALGOR* algorithm, const Pss& pss) {
  // Encodes a structure with its own i2d function into a new ASN1_STRING. The caller owns the
  // result; below, X509_ALGOR_set0 takes it over, so it is not freed here.
  auto der_string = [](auto* value, auto encode) {
    unsigned char* der = nullptr;
    const int length = encode(value, &der);
    ASN1_STRING* out = ASN1_STRING_new();
    require(length > 0 && out && ASN1_STRING_set(out, der, length) == 1, "DER");
    OPENSSL_free(der);
    return out;
  };
  RSA_PSS_PARAMS* params = RSA_PSS_PARAMS_new();
  X509_ALGOR* mgf_hash = X509_ALGOR_new();
  params->hashAlgorithm = X509_ALGOR_new();
  params->maskGenAlgorithm = X509_ALGOR_new();
  params->saltLength = ASN1_INTEGER_new();
  require(params->hashAlgorithm && mgf_hash && params->maskGenAlgorithm && params->saltLength,
          "RSA_PSS_PARAMS");
  X509_ALGOR_set_md(params->hashAlgorithm, pss.md);
  X509_ALGOR_set_md(mgf_hash, pss.mgf1);
  // The MGF1 digest sits one level deeper than the other fields: its AlgorithmIdentifier is
  // encoded to DER and becomes the parameter of the MGF1 identifier. That is why it needs an
  // object of its own, besides the three that belong to the parameters.
  require(X509_ALGOR_set0(params->maskGenAlgorithm, OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE,
                          der_string(mgf_hash, i2d_X509_ALGOR)) == 1 &&
              ASN1_INTEGER_set(params->saltLength, pss.salt) == 1,
          "MGF1 and salt");
  require(X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE,
                          der_string(params, i2d_RSA_PSS_PARAMS)) == 1,
          "id-RSASSA-PSS");
  // Only the encoded copy of this object went into the parameters, so it is freed separately.
  // Freeing the parameters then releases the three fields attached to them.
  X509_ALGOR_free(mgf_hash);
  RSA_PSS_PARAMS_free(params);
}

// A detached CMS over `data` by the RSA-PSS signer without signed attributes: its value is
// RSA-PSS with `pss` over the data's digest, and `declared` (when given) are the parameters it
// names instead.
std::string rsa_pss_cms_without_attributes(const std::string& data, const Pss& pss,
                                           const std::optional<Pss>& declared = std::nullopt) {
  // CMS_final is not called here. The value is computed directly with the key and stored in the
  // SignerInfo, so the parameters used and the parameters written can differ. With Pss{} as `pss`
  // and a salt of 20 in `declared`, the value has a 32-byte salt while the CMS announces 20.
  const Identity& rsa = rsa_pss_signer();
  // CMS_NOATTR leaves out the signed attributes, so the value covers the data's digest directly.
  // CMS_NOCERTS leaves out the signer's certificate too, which is why the loop at the end adds
  // both certificates.
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOATTR | CMS_NOCERTS;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), rsa.cert.get(), rsa.key.get(), pss.md, flags);
  require(si != nullptr, "CMS_add1_signer");
  X509_ALGOR* signature_algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_algorithm);
  // The identifier has to be written by hand, as the signing happens outside the CMS functions and
  // nothing else would fill it in.
  set_pss_algorithm(signature_algorithm, declared.value_or(pss));
  const Bytes digest = digest_of(pss.md, data);
  pades_core::engine::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(rsa.key.get(), nullptr));
  // The signature digest is set before the PSS settings. EVP_PKEY_sign takes a finished digest,
  // not the data, and needs to know which digest it is given to build the padding.
  require(ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx.get(), pss.md) > 0,
          "EVP_PKEY_sign_init");
  use_pss(ctx.get(), pss);
  size_t size = 0;
  // The first call, without a buffer, only reports the largest size of the value; the second one
  // signs and sets the real size.
  require(EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) == 1, "size");
  Bytes value(size);
  require(EVP_PKEY_sign(ctx.get(), value.data(), &size, digest.data(), digest.size()) == 1,
          "EVP_PKEY_sign");
  require(
      ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), value.data(), static_cast<int>(size)) == 1,
      "signature value");
  for (X509* cert : {pki().ca.cert.get(), rsa.cert.get()})
    require(CMS_add1_cert(cms.get(), cert) == 1, "CMS_add1_cert");
  return der_of(cms.get());
}

// Keys and algorithms no longer acceptable: RSA identities of the throw-away CA of 1024 bits
// and of 3072 (acceptable with no end, so that no row depends on the day it runs), and a CA,
// signer and authority of 2005 for a proof of existence from before SHA-1's end.
Identity rsa_identity(int bits, const CertSpec& spec) {
  // Generates the key here because its size matters, and has the shared CA sign the certificate.
  // The short key therefore sits under a CA that is itself acceptable, and the verdict can be put
  // down to this one key.
  Identity id;
  id.key.reset(EVP_RSA_gen(static_cast<unsigned>(bits)));
  require(id.key != nullptr, "EVP_RSA_gen");
  id.cert = make_cert(spec, id.key.get(), pki().ca.key.get());
  return id;
}

// `bits` only selects between two fixed identities: 1024 gives the small one and any other number
// the 3072-bit one. Both are generated on the first call, whichever is asked for.
const Identity& rsa_signer(int bits) {
  static const Identity small =
      rsa_identity(1024, CertSpec()
                             .with_subject({{"CN", "Kratki Ključ"}, {"C", "ME"}})
                             .with_issuer(kCaName)
                             .with_serial({0x81}));
  static const Identity usual =
      rsa_identity(3072, CertSpec()
                             .with_subject({{"CN", "RSA Potpisnik"}, {"C", "ME"}})
                             .with_issuer(kCaName)
                             .with_serial({0x82}));
  return bits == 1024 ? small : usual;
}

// An authority whose certificate is in order and whose key is too short, for rows in which a token
// must be set aside for its algorithm and not for its chain.
const Identity& rsa_1024_tsa() {
  static const Identity id = rsa_identity(1024, CertSpec()
                                                    .with_subject({{"CN", "Slabi TSA"}})
                                                    .with_issuer(kCaName)
                                                    .with_serial({0x83})
                                                    .as_tsa());
  return id;
}

// Carries the CA's and the signer's certificates, so that the chain can be built from the
// signature alone. Key size and digest are varied separately: 3072 with SHA-1 tests the digest,
// 1024 with SHA-256 tests the key.
CmsSpec rsa_cms(int bits, const EVP_MD* digest) {
  return CmsSpec(&rsa_signer(bits))
      .with_certs({pki().ca.cert.get(), rsa_signer(bits).cert.get()})
      .with_digest(digest);
}

struct OldPki {
  Identity ca;
  Identity signer;
  Identity tsa;
  Identity tsa_1024;  // an authority whose key ended with 2013
};

// A separate small hierarchy that existed before 2010, since the shared CA's certificates could
// not support a signature from then. The CA is made first, because its key signs the other three
// certificates.
const OldPki& old_pki() {
  static const OldPki p = [] {
    const Attributes ca_name = {{"CN", "Stari CA"}, {"C", "ME"}};
    // Gives a certificate a validity from 2005 to 2035, so that neither the signing times of 2009
    // to 2013 nor the current day fall outside it and the verdict depends on the algorithms.
    auto old = [](CertSpec spec) {
      spec.not_before = "20050101000000Z";
      spec.not_after = "20350101000000Z";
      return spec;
    };
    OldPki out;
    // No issuer key is passed, so this certificate signs itself and can serve as the anchor.
    out.ca = make_identity(old(CertSpec().with_subject(ca_name).with_serial({0x11}).as_ca()));
    out.signer = make_identity(
        old(CertSpec().with_subject({{"CN", "Stari Potpisnik"}, {"C", "ME"}}).with_issuer(ca_name)),
        out.ca.key.get());
    out.tsa = make_identity(old(CertSpec()
                                    .with_subject({{"CN", "Stari TSA"}})
                                    .with_issuer(ca_name)
                                    .with_serial({0x21})
                                    .as_tsa()),
                            out.ca.key.get());
    out.tsa_1024.key.reset(EVP_RSA_gen(1024));
    require(out.tsa_1024.key != nullptr, "EVP_RSA_gen");
    out.tsa_1024.cert = make_cert(old(CertSpec()
                                          .with_subject({{"CN", "Stari Slabi TSA"}})
                                          .with_issuer(ca_name)
                                          .with_serial({0x22})
                                          .as_tsa()),
                                  out.tsa_1024.key.get(), out.ca.key.get());
    return out;
  }();
  return p;
}

// What a row gives to verify: the file, the options, and which record the row is about.
struct Made {
  // The position of the record is counted from 0 in the verifier's result; the report's XPath,
  // which counts from 1, adds one to it.
  std::string path;
  VerifyOptions options;
  size_t index = 0;
  // What else the row expects of its record.
  std::function<void(const SignatureInfo&)> also;
  // Variables set for the verification, put back after the row.
  std::vector<std::shared_ptr<velmora_test::ScopedEnvironment>> environment;
};

// The throw-away CA as the only anchor, offline.
Made own(const TempDir& dir, PdfBuilder& pdf, size_t index = 0) {
  // Writes the file at the moment of the call, so changes to the builder afterwards do not reach
  // it. Rows that damage bytes must therefore do so before calling this.
  Made made;
  made.path = dir.file("signed.pdf");
  velmora_test::write_file(made.path, pdf.bytes());
  // System roots are switched off so that the outcome does not depend on the machine. Offline,
  // revocation data has to come from the file itself, which is why the rows add a CRL to the /DSS.
  made.options.system_trust = false;
  made.options.trust_files = {pem_file(dir, "ca.pem", pki().ca.cert.get())};
  made.options.offline = true;
  made.index = index;
  return made;
}

// The throw-away CA as the system's only root: found by its subject in a folder of hashed
// names ("<hash>.0", as OpenSSL's rehash writes them) that SSL_CERT_DIR names, or, with
// `in_bundle`, only in a bundle file that SSL_CERT_FILE names beside an empty folder; `anchor`,
// when given, is the user's own trust anchor besides it.
Made system_root(const TempDir& dir, X509* anchor, bool in_bundle = false) {
  PdfBuilder pdf;
  pdf.add(signature());
  pdf.add_dss({crl_of()});
  Made made = own(dir, pdf);
  // Reverses what own() set: system roots on and its trust file dropped. Were ca.pem left in the
  // list, the CA would be trusted as the user's anchor and the search among the system roots would
  // go untested.
  made.options.system_trust = true;
  made.options.trust_files.clear();
  if (anchor) made.options.trust_files = {pem_file(dir, "anchor.pem", anchor)};
  // Made in both cases. For the bundle variant it stays empty, so that the root can be found in
  // the bundle file alone.
  std::filesystem::create_directory(dir.file("roots"));
  std::optional<std::string> bundle;
  if (in_bundle) {
    bundle = pem_file(dir, "bundle.pem", pki().ca.cert.get());
  } else {
    char hashed[16];
    // Eight hexadecimal digits, ".0" and the ending zero make 11 characters, which fit the 16 of
    // the buffer. The name has to be the hash of this very subject, as OpenSSL looks up the file
    // by it.
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(pki().ca.cert.get()));
    pem_file(dir, std::string("roots/") + hashed, pki().ca.cert.get());
  }
  // The settings live as long as the Made object that holds them, so they are in force while the
  // test verifies the file after this function has returned.
  made.environment = {
      std::make_shared<velmora_test::ScopedEnvironment>("SSL_CERT_DIR", dir.file("roots")),
      std::make_shared<velmora_test::ScopedEnvironment>("SSL_CERT_FILE", bundle)};
  return made;
}

// A root of another key under the throw-away CA's very name, long expired: a user's old
// anchor of a root that has since been issued anew. (With no key identifier in the signer's
// certificate, only its dates set it apart from the current root.)
X509* same_named_root() {
  // Passing no issuer key makes a self-signed root with a fresh key. It has the right name and
  // cannot verify the signer's certificate, so a chain built by name alone would stop here.
  static const Identity id = [] {
    CertSpec spec = CertSpec().with_subject(kCaName).with_serial({0x5A}).as_ca();
    spec.not_before = "20050101000000Z";
    spec.not_after = "20100101000000Z";
    return make_identity(spec);
  }();
  return id.cert.get();
}

// A signer of the throw-away CA with a key of `type` ("RSA", "ED25519", "ED448"), made once.
const Identity& signer_with_key(const std::string& type) {
  // The serial number is taken from the map's size after the insertion: the first type gets 70 01,
  // the second 70 02, so they differ whatever order the rows ask in. References into a std::map
  // stay valid when more entries are added, so the returned one may be kept.
  static std::map<std::string, Identity> made;
  auto [it, fresh] = made.try_emplace(type);
  if (fresh)
    it->second = make_identity(CertSpec()
                                   .with_subject({{"CN", type + " Potpisnik"}, {"C", "ME"}})
                                   .with_issuer(kCaName)
                                   .with_serial({0x70, static_cast<unsigned char>(made.size())}),
                               pki().ca.key.get(), type);
  return it->second;
}

// A CMS by that signer, carrying its certificate and the CA's.
CmsSpec cms_of_key(const std::string& type) {
  // CmsSpec is given a pointer to the identity, which is fine because signer_with_key keeps it
  // until the program ends.
  const Identity& id = signer_with_key(type);
  return CmsSpec(&id).with_certs({pki().ca.cert.get(), id.cert.get()});
}

// A signature made by hand (see HandSignature) over the signed bytes, with a CRL in the /DSS;
// `change` changes its DER, `after` the file.
Made signed_by_hand(const TempDir& dir, HandSignature how,
                    std::function<std::string(std::string)> change = nullptr,
                    std::function<void(PdfBuilder&)> after = nullptr) {
  // The steps run in file order: signature, /DSS, then `after`, and only then is the file written.
  // `change` acts earlier, on the CMS before it is placed in the file, so the byte range is signed
  // as usual and just the CMS is altered.
  PdfBuilder pdf;
  SignatureSpec spec = signature();
  // The CMS depends on the bytes of the finished revision, so it is made in a callback. The lambda
  // holds its own copy of `how`, while the identity behind `how.signer` is shared and has to
  // outlive it.
  spec.sign_with = [how](const std::string& data) {
    return make_cms_by_hand(data, how, {pki().ca.cert.get(), how.signer->cert.get()});
  };
  if (change) spec.changing_cms(std::move(change));
  pdf.add(spec);
  pdf.add_dss({crl_of()});
  if (after) after(pdf);
  return own(dir, pdf);
}

// The same CMS with another signatureAlgorithm identifier (which the value does not sign).
std::string with_signature_oid(const std::string& der, const char* oid) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  require(cms != nullptr, "d2i_CMS_ContentInfo");
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &algorithm);
  // The final 1 makes OpenSSL accept the dotted form only, not a name. The SignerInfo takes
  // ownership of the new object, and the parameters are an explicit NULL.
  require(X509_ALGOR_set0(algorithm, OBJ_txt2obj(oid, 1), V_ASN1_NULL, nullptr) == 1,
          "X509_ALGOR_set0");
  return der_of(cms.get());
}

// A signature of `cms` (with `sub_filter`) and a CRL in the /DSS; `after` changes the file.
Made signed_with(const TempDir& dir, CmsSpec cms,
                 const std::string& sub_filter = "ETSI.CAdES.detached",
                 std::function<void(PdfBuilder&)> after = nullptr) {
  // The usual shape of a row: one signature, then a /DSS with a CRL that revokes nobody. This
  // later update is why an untouched file built here is reported with the modification "allowed"
  // and not "none".
  PdfBuilder pdf;
  pdf.add(signature().with_sub_filter(sub_filter).with_cms(std::move(cms)));
  pdf.add_dss({crl_of()});
  if (after) after(pdf);
  return own(dir, pdf);
}

// A signature made by `sign` from the signed bytes, with a CRL in the /DSS; `after` changes
// the file.
Made signed_by(const TempDir& dir, std::function<std::string(const std::string&)> sign,
               std::function<void(PdfBuilder&)> after = nullptr) {
  // As signed_with, but for a CMS that its own function builds from the signed bytes, where
  // CmsSpec cannot describe it.
  PdfBuilder pdf;
  SignatureSpec spec = signature();
  spec.sign_with = std::move(sign);
  pdf.add(spec);
  pdf.add_dss({crl_of()});
  if (after) after(pdf);
  return own(dir, pdf);
}

// A time-stamping authority of the throw-away CA with a key of `type` ("ED25519"), made once.
const Identity& authority_with_key(const std::string& type) {
  // Works like signer_with_key, with serial numbers that begin with 90, so that its certificates
  // do not collide with the signers' under the same CA.
  static std::map<std::string, Identity> made;
  auto [it, fresh] = made.try_emplace(type);
  if (fresh)
    it->second = make_identity(CertSpec()
                                   .with_subject({{"CN", type + " TSA"}, {"C", "ME"}})
                                   .with_issuer(kCaName)
                                   .with_serial({0x90, static_cast<unsigned char>(made.size())})
                                   .as_tsa(),
                               pki().ca.key.get(), type);
  return it->second;
}

// These two constants are initialised before main, so the shared PKI and the Ed25519 authority are
// created even when no row that uses them runs. kCaName must stay defined above them, as
// authority_with_key reads it during that initialisation.
const HandSignature kEd25519Authority{
    &authority_with_key("ED25519"), EVP_sha512(), EVP_sha512(), "1.3.101.112", nullptr, false};
// The authority is the ordinary one of the shared PKI; only the form of its signature differs from
// the tokens that OpenSSL makes.
const HandSignature kPlainEcdsaAuthority{
    &pki().tsa, EVP_sha256(), EVP_sha256(), "0.4.0.127.0.7.1.1.4.1.3", EVP_sha256(), true};

// What is broken in a token after it was signed.
enum class Broken { Nothing, Value, Time };

// A time-stamp token over `imprint` at `when` (in June 2024) whose SignerInfo is made by hand
// (see HandSignature): the TSTInfo of OpenSSL's responder, signed by `how`'s authority and named
// by its ESS attribute. `broken` flips a bit of the token's signature value, or moves the time
// its TSTInfo states to May.
std::string token_by_hand(const Bytes& imprint, std::time_t when, HandSignature how,
                          Broken broken) {
  // OpenSSL's responder is used just for a correct TSTInfo. Its signature is thrown away: the
  // content is taken out and signed again in the way `how` describes.
  const std::string usual = make_timestamp_token(imprint, pki().tsa, when);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(usual.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(usual.size())));
  // The && and the conditional keep a token that failed to parse from being dereferenced; such a
  // case ends in the require below.
  ASN1_OCTET_STRING** content = cms ? CMS_get0_content(cms.get()) : nullptr;
  require(content && *content, "the TSTInfo");
  const std::string tst_info(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                             static_cast<size_t>(ASN1_STRING_length(*content)));
  // This type marks the content as a TSTInfo, and the ESS list names the authority's certificate,
  // as a time-stamp token must. `how` is a copy, so the shared constants keep their own values.
  how.content_type_oid = "1.2.840.113549.1.9.16.1.4";
  how.ess_list = {how.signer->cert.get()};
  std::string token =
      make_cms_by_hand(tst_info, how, {pki().ca.cert.get(), how.signer->cert.get()});
  if (broken == Broken::Value)
    token[token.size() - 3] ^= 0x01;  // inside the signature value, which ends it
  if (broken == Broken::Time) {
    const size_t at = token.find("202406");  // the TSTInfo comes before anything else dated
    require(at != std::string::npos, "genTime");
    // The sixth character of "202406" is the last digit of the month, so June becomes May and the
    // length stays the same. This works only for a `when` in June 2024. The authority signed the
    // June time, so its signature no longer fits the content.
    token[at + 5] = '5';
  }
  return token;
}

// A signature of the expired signer (valid in 2024 and early 2025) whose signature
// time-stamp of June 2024 is made by hand (see token_by_hand).
Made expired_signer_stamped_by_hand(const TempDir& dir, const HandSignature& how, Broken broken) {
  // The signature has to exist before its time-stamp, because the token is made over the SHA-256
  // of the signature value. So the CMS is made, read back for its value, stamped, and encoded once
  // more.
  return signed_by(dir, [how, broken](const std::string& data) {
    const std::string der = make_cms(
        data,
        CmsSpec(&expired_signer()).with_certs({pki().ca.cert.get(), expired_signer().cert.get()}));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    require(cms != nullptr, "d2i_CMS_ContentInfo");
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    const std::string token = token_by_hand(
        sha256(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value))),
        utc(2024, 6, 1, 12, 0, 0), how, broken);
    // The token goes in as an unsigned attribute, which the signature does not cover, so adding it
    // afterwards leaves the signature valid. The whole DER of the token is passed with its type,
    // the form that token_of reads back.
    require(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                          token.data(), static_cast<int>(token.size())) == 1,
            "timestamp attribute");
    return der_of(cms.get());
  });
}

// The expired signer's signature without a time-stamp of its own, archived in June 2024 by a
// document time-stamp made by hand; the record at `index` (0 the signature, 1 the time-stamp).
Made expired_signer_archived_by_hand(const TempDir& dir, const HandSignature& how, Broken broken,
                                     size_t index) {
  PdfBuilder pdf;
  pdf.add(signature("Potpis1").with_cms(
      CmsSpec(&expired_signer()).with_certs({pki().ca.cert.get(), expired_signer().cert.get()})));
  // No authority and no time are given because `sign_with` makes the token itself. A document
  // time-stamp covers the bytes of the file, so its imprint is the digest of `data` and not of a
  // signature value.
  SignatureSpec stamp = SignatureSpec().with_field("Zig").as_document_timestamp(nullptr, 0);
  stamp.sign_with = [how, broken](const std::string& data) {
    return token_by_hand(sha256(data.data(), data.size()), utc(2024, 6, 1, 12, 0, 0), how, broken);
  };
  // Added after the signature, so that the bytes it covers include the signature and prove that it
  // existed in June 2024.
  pdf.add(stamp);
  pdf.add_dss({crl_of()});
  return own(dir, pdf, index);
}

// The record's signature time-stamp holds and gives its time.
void timestamp_holds(const SignatureInfo& info) {
  EXPECT_EQ(info.timestamp_valid, std::optional<bool>(true)) << info.timestamp_detail;
  EXPECT_FALSE(info.ts_time.empty());
}

// `data` compressed with Flate at `level`.
std::string deflated(const std::string& data, int level) {
  Pl_Buffer out("deflated");
  // qpdf keeps the level in one setting for the whole process, so it is set before the filter is
  // used and put back to -1, the default, afterwards. Without that the level would leak into
  // whatever is compressed next.
  Pl_Flate::setCompressionLevel(level);
  Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // The output is complete only after finish(), which flushes what the compressor still holds, so
  // the buffer is read after it.
  flate.finish();
  Pl_Flate::setCompressionLevel(-1);
  auto buffer = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string flate_stream_object(const std::string& data, int level) {
  const std::string bytes = deflated(data, level);
  // /Length must count the compressed bytes, not those of the original text.
  return "<</Length " + std::to_string(bytes.size()) + "/Filter/FlateDecode>>\nstream\n" + bytes +
         "\nendstream";
}

// The page's text, long enough that Flate's levels compress it differently.
std::string long_page_text(char last = 'r') {
  // The number in each line jumps about (0, 919, 838, 757 and so on), so that the text does not
  // repeat too evenly and a weak and a strong compression level give different bytes. Rows that
  // need the difference check it with require.
  std::string text;
  for (int line = 0; line < 200; ++line)
    text += "BT /F1 12 Tf 72 " + std::to_string(720 - line) + " Td (Ugovor " +
            std::to_string(line * 7919 % 1000) + ") Tj ET\n";
  // `last` replaces the final letter of the last word, so two calls can give texts of equal length
  // that differ in exactly one byte.
  text += "BT /F1 12 Tf 72 100 Td (Potpisa" + std::string(1, last) + ") Tj ET\n";
  return text;
}

// The page's content written again by a later update (`before` the content as signed, `after`
// the object the update writes), after the signature and its /DSS.
Made content_rewritten(const TempDir& dir, const std::string& before, const std::string& after) {
  // Object 4 is the content stream of the page. The first update puts `before` there ahead of the
  // signature, so it is what gets signed; the last one replaces it with `after` while the signed
  // bytes stay untouched.
  PdfBuilder pdf;
  pdf.add_update({{4, before}});
  pdf.add(signature());
  pdf.add_dss({crl_of()});
  pdf.add_update({{4, after}});
  return own(dir, pdf);
}

// Changes the page's text inside the signed bytes.
void change_signed_text(PdfBuilder& pdf) {
  // The sixth character from the bracket is the second "o", so "Ugovor" becomes "Ugovar". The
  // length does not change and the offsets in the cross-reference table stay right: the file still
  // reads normally and only the digest is wrong.
  const size_t at = pdf.bytes().find("(Ugovor) Tj");
  require(at != std::string::npos, "page text");
  pdf.bytes()[at + 5] = 'a';
}

const char* const kSha1SubFilter = "adbe.pkcs7.sha1";

// A signature of the test environment, through the whole signing pipeline.
Made environment(const TempDir& dir, const std::string& p12, const std::string& level,
                 bool trust_root, bool offline) {
  // Unlike the rows built by PdfBuilder, this one runs the library's own signing with the test
  // services, so that signer and verifier are tested against each other.
  pades_core::CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = fixture(p12);
  // The fixture that holds the password has the name of the key file's fixture with _PASS added,
  // so a new identity needs both.
  cert.pkcs12_pass = fixture(p12 + "_PASS");
  pades_core::SignConfig sign;
  sign.pades_level = level;
  sign.tsa_url = fixture("TSA_URL");
  sign.visible = false;
  Made made;
  made.path = dir.file(level + ".pdf");
  pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), made.path, cert, sign);
  // The two sources of trust exclude each other. With `trust_root` false only the system's roots
  // remain, and since the test root is not among them the expected answer is that no chain was
  // found.
  made.options.system_trust = !trust_root;
  if (trust_root) made.options.trust_files = {fixture("ROOT_CERT")};
  made.options.offline = offline;
  return made;
}

// A SHA-1 signature of 2005's signer, time-stamped by 2005's authority at `when`, its CRL in
// the /DSS, and 2005's CA the only anchor.
Made sha1_time_stamped_at(const TempDir& dir, std::time_t when) {
  // Signer, authority, CRL and anchor all come from the 2005 hierarchy. own() first sets the
  // shared CA as anchor, and the line after it replaces that, as the shared CA issued none of
  // these certificates.
  PdfBuilder pdf;
  pdf.add(
      signature().with_cms(CmsSpec(&old_pki().signer)
                               .with_certs({old_pki().ca.cert.get(), old_pki().signer.cert.get()})
                               .with_digest(EVP_sha1())
                               .with_timestamp(&old_pki().tsa, when)));
  pdf.add_dss({crl_of({}, 0, old_pki().ca)});
  Made made = own(dir, pdf);
  made.options.trust_files = {pem_file(dir, "old-ca.pem", old_pki().ca.cert.get())};
  return made;
}

// A SHA-1 signature of 2005's signer without a time-stamp of its own, archived in 2009 by a
// document time-stamp of the 1024-bit authority, and that one archived in 2013 when `renewed`.
Made sha1_archived_in_2009(const TempDir& dir, bool renewed) {
  PdfBuilder pdf;
  pdf.add(signature("Potpis1").with_cms(
      CmsSpec(&old_pki().signer)
          .with_certs({old_pki().ca.cert.get(), old_pki().signer.cert.get()})
          .with_digest(EVP_sha1())));
  // The SHA-1 signature gets its proof of time from 2009, but the key of the authority behind it
  // ended with 2013. With `renewed`, a second time-stamp of June 2013 covers the first and shows
  // that it was made while its key still counted.
  pdf.add(SignatureSpec().with_field("Zig1").as_document_timestamp(&old_pki().tsa_1024,
                                                                   utc(2009, 6, 1, 12, 0, 0)));
  if (renewed)
    pdf.add(SignatureSpec().with_field("Zig2").as_document_timestamp(&old_pki().tsa,
                                                                     utc(2013, 6, 1, 12, 0, 0)));
  pdf.add_dss({crl_of({}, 0, old_pki().ca)});
  Made made = own(dir, pdf, 0);
  made.options.trust_files = {pem_file(dir, "old-ca.pem", old_pki().ca.cert.get())};
  return made;
}

// The explanation names what is too weak and since when, and the record its identifier.
std::function<void(const SignatureInfo&)> explanation_names(std::string weak, std::string since,
                                                            std::string oid) {
  // The returned function runs after this call has ended, so it holds its own copies of the three
  // texts. `since` may be any words the explanation must contain, not just a date, as the MD5 row
  // shows.
  return [weak, since, oid](const SignatureInfo& info) {
    EXPECT_NE(info.explanation.find("Potpis koristi " + weak), std::string::npos)
        << info.explanation;
    EXPECT_NE(info.explanation.find(since), std::string::npos) << info.explanation;
    // ASSERT_TRUE leaves the lambda when the value is missing, so that the next line does not read
    // an empty optional.
    ASSERT_TRUE(info.facts.weak_algorithm.has_value());
    EXPECT_EQ(info.facts.weak_algorithm->oid, oid);
  };
}

std::string stream_object(const std::string& data) {
  // /Length counts the data alone; the line break before endstream is not part of it.
  return "<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

// The certification entry with P 1, which allows no change to the document except what long-term
// validation adds; the same text as certification(1) returns.
const std::string kCertificationP1 =
    "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</Type/TransformParams/P "
    "1/V/1.2>>>>]";

// An empty signature field "Prazno" (object 5), then a signature locking `locked` by FieldMDP,
// then an update that fills "Prazno", then the /DSS.
Made fill_after_field_lock(const TempDir& dir, const std::string& locked) {
  // The same file is made for both outcomes, and only the name in the lock differs. Locking
  // "Prazno" makes the later filling a violation, while locking "Drugo", a name that no field here
  // has, leaves it allowed.
  PdfBuilder pdf;
  const std::string empty_field =
      "<</FT/Sig/T(Prazno)/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132/P 3 0 R>>";
  // The empty field must be in the form and on the page before the signature, so that the later
  // update changes an existing field and does not add one.
  pdf.add_update({{5, empty_field},
                  {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]/SigFlags 3>>>>"},
                  {3,
                   "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
                   "/Resources<<>>/Annots[5 0 R]>>"}});
  pdf.add(signature("Potpis1").with_entries(
      "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/TransformParams"
      "/Action/Include/Fields[(" +
      locked + ")]/V/1.2>>>>]"));
  // The number is read after the signature has taken its objects, so the new value gets the next
  // free one and does not overwrite anything.
  const int value = pdf.next_object();
  pdf.add_update({{value, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached>>"},
                  {5, "<</FT/Sig/T(Prazno)/V " + std::to_string(value) +
                          " 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132/P 3 0 R>>"}});
  pdf.add_dss({crl_of()});
  return own(dir, pdf);
}

// An indirect reference; the objects made in these rows have generation 0.
std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// An XMP packet as a metadata stream, naming the program that wrote it.
std::string xmp_stream(const std::string& producer) {
  // `producer` is put into an XML attribute as it is, so it must not contain quotes or markup.
  const std::string xml =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"" +
      producer + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  return "<</Type/Metadata/Subtype/XML/Length " + std::to_string(xml.size()) + ">>\nstream\n" +
         xml + "\nendstream";
}

// In the PDF standard P 1 allows no changes, P 2 form filling and signing, and P 3 annotations as
// well. The rows use the steps to get different verdicts for the same later change.
std::string certification(int p) {
  return "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</Type/TransformParams"
         "/P " +
         std::to_string(p) + "/V/1.2>>>>]";
}

// A certification signature (P 1: no change allowed) of a catalog whose /Lang is `signed_lang`
// (a string token), then an update that writes the catalog again with `later_lang`.
Made language_rewritten(const TempDir& dir, const std::string& signed_lang,
                        const std::string& later_lang) {
  // The /Lang entry is set before the signature and again after it, and the catalog is then
  // written once more as object 1. Because P 1 forbids changes, the row passes only when both
  // tokens are seen to mean the same text.
  PdfBuilder pdf;
  pdf.keep_in_catalog("/Lang" + signed_lang);
  pdf.add(signature().with_entries(certification(1)));
  pdf.add_dss({crl_of()});
  pdf.keep_in_catalog("/Lang" + later_lang);
  pdf.add_update({{1, pdf.catalog()}});
  return own(dir, pdf);
}

// A document with an information dictionary and XMP metadata, signed by us (`entries` in the
// signature dictionary), then co-signed the way other signing programs write it: one update
// that refreshes /Info, writes the XMP metadata anew (as a new stream, or over the old one),
// declares developer extensions (an ISO array among them) and adds the second signature field
// and its widget.
Made cosigned_elsewhere(const TempDir& dir, const std::string& entries, size_t index,
                        bool xmp_rewritten_in_place = false) {
  PdfBuilder pdf;
  // The numbers are reserved first because the trailer and the catalog refer to these two objects
  // before their contents are written.
  const int info = pdf.reserve_object();
  const int xmp = pdf.reserve_object();
  pdf.keep_in_trailer("/Info " + ref(info));
  pdf.keep_in_catalog("/Metadata " + ref(xmp));
  pdf.add_update(
      {{info, "<</Producer(Velmora)/CreationDate(D:20260105100000Z)/ModDate(D:20260105100000Z)>>"},
       {xmp, xmp_stream("Velmora")},
       {1, pdf.catalog()}});
  pdf.add(signature("Potpis1").with_entries(entries));

  // Written in place, the XMP keeps its object number and the catalog's reference stays the same.
  // Otherwise a new number is taken and the catalog points elsewhere. A verifier has to accept
  // both forms.
  const int new_xmp = xmp_rewritten_in_place ? xmp : pdf.reserve_object();
  pdf.keep_in_catalog("/Metadata " + ref(new_xmp) +
                      "/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 8>>"
                      "/ISO[<</BaseVersion/2.0/ExtensionLevel 32001>>"
                      "<</BaseVersion/2.0/ExtensionLevel 32002>>]>>");
  // with_objects puts the refreshed /Info and XMP into the same update as the second signature.
  // That matters, because the change and the signature then have to be judged together as one
  // revision.
  pdf.add(signature("Potpis2")
              .with_cms(signer_cms().naming_signer_by_ess())
              .with_objects({{info,
                              "<</Producer(Drugi program 4.2)/CreationDate(D:20260105100000Z)"
                              "/ModDate(D:20260106120000+01'00')>>"},
                             {new_xmp, xmp_stream("Drugi program 4.2")}}));
  pdf.add_dss({crl_of()});
  return own(dir, pdf, index);
}

// The byte ranges `[0 begin end rest-of-file]`, signed as declared.
SignatureSpec signed_around(std::function<size_t(const Ranges&)> gap_begin, size_t tail) {
  // Builds the declared range from a chosen start of the gap and a number of bytes left out at the
  // end. With a gap from 500 to 9000 in a file of 10000 bytes and a tail of 20 the range is [0 500
  // 9000 980], so bytes 9980 to 9999 are not signed.
  return signature().with_byte_range(
      [=](const Ranges& r) {
        const size_t begin = gap_begin(r);
        return "[0 " + std::to_string(begin) + " " + std::to_string(r.contents_end) + " " +
               std::to_string(r.file_end - r.contents_end - tail) + "]";
      },
      true);
}

// A certificate for the shared signer's key with another name: a CMS that carries it (and
// names its signer by key identifier) verifies with it, though the signer meant another.
X509* same_key_other_certificate() {
  // Issuer and key match the real signer's certificate while subject and serial number differ. The
  // signature value fits both, so only the signer's own ESS attribute can tell which one was
  // meant.
  static const X509Ptr cert =
      make_cert(CertSpec()
                    .with_subject({{"CN", "Isti Ključ Drugo Ime"}, {"C", "ME"}})
                    .with_issuer(kCaName)
                    .with_serial({0x66}),
                pki().signer.key.get(), pki().ca.key.get());
  return cert.get();
}

// The record's time-stamp is set aside for the reason that `words` name.
std::function<void(const SignatureInfo&)> timestamp_set_aside(const char* words) {
  // The lambda keeps the pointer and not a copy of the text, so `words` must be a string that
  // outlives the row, such as a literal. A token that was set aside must not leave its time in the
  // record either.
  return [words](const SignatureInfo& info) {
    EXPECT_EQ(info.timestamp_valid, std::optional<bool>(false));
    EXPECT_NE(info.timestamp_detail.find(words), std::string::npos) << info.timestamp_detail;
    EXPECT_TRUE(info.ts_time.empty());
  };
}

// Changes after signing, judged by what they do: helpers of their rows.

// The record names its first disallowed change with these words, in its explanation too.
std::function<void(const SignatureInfo&)> change_named(std::string words) {
  // Looks in both places on purpose: the detail is the short reason in the record, and the
  // explanation is the text that a person reads.
  return [words](const SignatureInfo& info) {
    EXPECT_NE(info.modification_detail.find(words), std::string::npos) << info.modification_detail;
    EXPECT_NE(info.explanation.find(words), std::string::npos) << info.explanation;
  };
}

std::string form_xobject(const std::string& data) {
  // The box of 228 by 20 is the size of the field "Ime", whose rectangle goes from 72 to 300 and
  // from 700 to 720.
  return "<</Type/XObject/Subtype/Form/BBox[0 0 228 20]/Length " + std::to_string(data.size()) +
         ">>\nstream\n" + data + "\nendstream";
}

// Locks one field by name. Locking the signature's own field leaves the rest of the form open;
// locking "Ime" forbids what filled_name does.
std::string field_lock(const std::string& field) {
  return "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/"
         "TransformParams/Action/Include/Fields[(" +
         field + ")]/V/1.2>>>>]";
}

// The read-only text field "Ime" (object 5, its own widget) with its appearance (6), as a
// form filler reads it: its value and its font name.
std::string name_field(const std::string& value, const std::string& font) {
  // Flag 1 in /Ff makes the field read-only for a person, which does not by itself stop a program
  // from filling it. The appearance always points at object 6, so filling the field changes that
  // object and not the reference.
  return "<</FT/Tx/T(Ime)/Ff 1/V(" + value + ")/DA(/" + font +
         " 9 Tf 0 g)/Type/Annot/Subtype/Widget/Rect[72 700 300 720]/F 4/P 3 0 R/AP<</N 6 0 R>>>>";
}

// A document with the empty field "Ime", the form's default resources an object of their own
// (7) whose fonts are one too (8), signed by "Potpis1" with `entries`.
PdfBuilder signed_form(const std::string& entries) {
  // The form entries and the field are registered before catalog() and page() are called, because
  // those two return the text as it stands at that moment. Called the other way round, the signed
  // catalog would not list the field.
  PdfBuilder pdf;
  pdf.keep_in_form("/DR 7 0 R/DA(/Helv 0 Tf 0 g)");
  pdf.list_field(5);
  pdf.add_update({{5, name_field("", "Helv")},
                  {6, form_xobject("/Tx BMC EMC")},
                  {7, "<</Font 8 0 R>>"},
                  {8, "<</Helv 9 0 R>>"},
                  {9, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
                  {1, pdf.catalog()},
                  {3, pdf.page()}});
  pdf.add(signature("Potpis1").with_entries(entries));
  return pdf;
}

// What a form filler writes into "Ime" after the signature: the value, its appearance over
// the old one (the same object), its font name, and that font added to the default resources.
std::vector<std::pair<int, std::string>> filled_name(PdfBuilder& pdf) {
  // Reserves an object for the new font, so the list must be written to this same builder. Object
  // 8 is written again with the old font kept beside the new one. Callers may add further objects
  // to the list to make the update do more.
  const int font = pdf.reserve_object();
  return {{5, name_field("Ivan", "F2")},
          {6, form_xobject("/Tx BMC BT /F2 9 Tf 2 6 Td (Ivan) Tj ET EMC")},
          {8, "<</Helv 9 0 R/F2 " + ref(font) + ">>"},
          {font, "<</Type/Font/Subtype/Type1/BaseFont/Courier>>"}};
}

// The page with `annotation` added after what the signatures put on it.
std::string page_with(const PdfBuilder& pdf, int annotation) {
  std::string page = pdf.page();
  // Inserts before the last closing bracket of the page, which must be that of /Annots. So this is
  // meant for a page that already has an annotation, such as the widget of a signature.
  page.insert(page.rfind(']'), " " + ref(annotation));
  return page;
}

// A signature, its /DSS, then a comment (a text note) on page 1.
Made comment_after(const TempDir& dir, const std::string& entries) {
  // The same note is added in each case, and `entries` decides the verdict: an approval signature
  // does not allow a comment, certification with P 3 does.
  PdfBuilder pdf;
  pdf.add(signature("Potpis1").with_entries(entries));
  pdf.add_dss({crl_of()});
  const int note = pdf.reserve_object();
  pdf.add_update({{note,
                   "<</Type/Annot/Subtype/Text/Rect[72 600 92 620]/Contents(Nije u redu)"
                   "/P 3 0 R>>"},
                  {3, page_with(pdf, note)}});
  return own(dir, pdf);
}

// A signature whose bytes and value hold, held back only because it relies on SHA-1.
void read_rightly_but_sha1(const SignatureInfo& info) {
  // Shows that the signature was fully checked and that the algorithm is the sole objection;
  // otherwise the verdict could hide a file that was read wrongly.
  EXPECT_TRUE(info.intact);
  EXPECT_TRUE(info.signature_valid);
  EXPECT_NE(info.explanation.find("algoritam SHA-1"), std::string::npos) << info.explanation;
}

// `make` runs inside the test, so a row costs nothing until it is run. An empty `sub_indication`
// means that there must be none. `modification` is "none" when nothing follows the signature,
// "allowed" for harmless later updates and "disallowed" otherwise.
struct Row {
  const char* name;
  std::function<Made(const TempDir&)> make;
  const char* indication;
  const char* sub_indication;
  const char* modification;
};

class Verification : public testing::TestWithParam<Row> {};

// Makes the row's file, lets other readers open it, verifies it and compares the verdict. After
// that come rules that hold for any row, whatever its verdict, and last the report written from
// the same result, which must state the same verdict.
TEST_P(Verification, GivesTheExpectedVerdict) {
  const Row& row = GetParam();
  TempDir dir;
  const Made made = row.make(dir);

  // Readers we did not write still read the file and list its signatures.
  const auto check = velmora_test::run_command({"qpdf", "--check", made.path});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const auto listed = velmora_test::run_command({"pdfsig", made.path});
  // 127 is the shell's code for a command that was not found. Other exit codes of pdfsig are not
  // judged here, since many rows contain a signature that is broken on purpose; what counts is
  // that it lists the first one.
  ASSERT_NE(listed.exit_code, 127) << "pdfsig is missing";
  EXPECT_TRUE(std::regex_search(listed.output, std::regex("Signature #1:"))) << listed.output;

  const auto result = pades_core::verify_pdf(made.path, made.options);
  // Both assertions guard the access below: the result may be absent, and it may hold fewer
  // records than the row's position needs.
  ASSERT_TRUE(result.has_value());
  ASSERT_GT(result->size(), made.index);
  const SignatureInfo& info = result->at(made.index);
  EXPECT_EQ(info.indication, row.indication) << info.explanation;
  EXPECT_EQ(info.sub_indication, row.sub_indication) << info.explanation;
  EXPECT_EQ(info.modification, row.modification);
  EXPECT_FALSE(info.explanation.empty());
  // The extra check is optional; an empty std::function must not be called.
  if (made.also) made.also(info);
  if (info.indication == "TOTAL-PASSED") {
    // A pass needs all three at once: the digest matches, the value verifies and the chain ends at
    // an anchor.
    EXPECT_TRUE(info.intact && info.signature_valid && info.trusted);
    // A revoked certificate passes only with a time-stamp that proves the signature older.
    if (info.revocation == "revoked") {
      EXPECT_NE(info.explanation.find("dokazuje da je potpis napravljen prije opoziva"),
                std::string::npos)
          << info.explanation;
    } else {
      EXPECT_EQ(info.revocation, "good");
    }
    EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(true));
    EXPECT_TRUE(info.coverage == "entire_file" || info.coverage == "entire_revision")
        << info.coverage;
  }
  // The first disallowed change is named, and only then.
  EXPECT_EQ(info.modification == "disallowed", !info.modification_detail.empty())
      << info.modification_detail;
  // A time-stamp that does not hold says why, and the explanation says it was set aside.
  EXPECT_EQ(info.timestamp_valid == std::optional<bool>(false), !info.timestamp_detail.empty());
  // The signature can still pass without its time-stamp, so the reader must at least be told that
  // it was ignored.
  if (info.timestamp_valid == std::optional<bool>(false)) {
    EXPECT_NE(info.explanation.find("Vremenski žig priložen uz potpis ne važi"), std::string::npos)
        << info.explanation;
  }
  // Whole coverage is never claimed for a signature that does not hold, and a signature that
  // leaves bytes of its revision unsigned never passes.
  for (const SignatureInfo& record : *result) {
    // covers_whole_doc may also have no value. For a signature that does not hold, both "no" and
    // "unknown" are accepted and just a plain "yes" is refused. The loop takes in every record of
    // the file, not only the one the row is about.
    if (!record.intact || !record.signature_valid) {
      EXPECT_NE(record.covers_whole_doc, std::optional<bool>(true)) << record.field;
    }
    if (record.covers_whole_doc == std::optional<bool>(false)) {
      EXPECT_NE(record.indication, "TOTAL-PASSED") << record.field;
    }
  }

  // The validation report of the same result is valid under the ETSI schema and states the
  // row's verdict for the row's signature.
  const std::string xml = pades_core::validation_report_xml(*result);
  EXPECT_EQ(velmora_test::report_schema_errors(xml), "") << xml;
  // XPath counts from 1, so the record at index 0 is the first report element.
  const std::string report =
      "/vr:ValidationReport/vr:SignatureValidationReport[" + std::to_string(made.index + 1) + "]";
  EXPECT_EQ(
      velmora_test::report_values(xml, report + "/vr:SignatureValidationStatus/vr:MainIndication"),
      std::vector<std::string>{pades_core::main_indication_uri(row.indication)});
  const std::vector<std::string> no_sub;
  // Looks at the first character of the expected name: an empty one means that the element must be
  // missing altogether, not present and empty.
  EXPECT_EQ(
      velmora_test::report_values(xml, report + "/vr:SignatureValidationStatus/vr:SubIndication"),
      *row.sub_indication
          ? std::vector<std::string>{pades_core::sub_indication_uri(row.sub_indication)}
          : no_sub);
  EXPECT_EQ(velmora_test::report_values(xml, "//vr:SignatureValidationReport").size(),
            result->size());
  // An algorithm no longer acceptable is named, as not secure, and only then.
  const std::string crypto =
      report +
      "/vr:SignatureValidationStatus/vr:AssociatedValidationReportData/vr:CryptoInformation";
  // The identifier is compared with the one in the record, which the verifier has to set for this
  // verdict. For other verdicts the whole element must be absent.
  if (info.sub_indication == "CRYPTO_CONSTRAINTS_FAILURE_NO_POE") {
    EXPECT_EQ(velmora_test::report_values(xml, crypto + "/vr:SecureAlgorithm"),
              std::vector<std::string>{"false"});
    EXPECT_EQ(velmora_test::report_values(xml, crypto + "/vr:Algorithm"),
              std::vector<std::string>{"urn:oid:" + info.facts.weak_algorithm->oid});
  } else {
    EXPECT_TRUE(velmora_test::report_values(xml, crypto).empty());
  }
  // The signature is named by the digest of its value, and its signer's certificate is one of
  // the listed validation objects.
  EXPECT_EQ(velmora_test::report_values(
                xml, report + "/vr:SignatureIdentifier/vr:DigestAlgAndValue/ds:DigestValue")
                .size(),
            1u);
  // Left out where there is no signer to point at: when the record has no name, or when the
  // certificate that the signature names was not found.
  if (!info.signer.empty() && info.sub_indication != "NO_SIGNING_CERTIFICATE_FOUND") {
    const auto signer_ref = velmora_test::report_values(
        xml, report + "/vr:SignerInformation/vr:SignerCertificate/@VOReference");
    // Stops the test unless there is exactly one reference, because the next check uses the first
    // element.
    ASSERT_EQ(signer_ref.size(), 1u);
    EXPECT_EQ(velmora_test::report_values(
                  xml, "//vr:ValidationObject[@id='" + signer_ref[0] + "']/vr:ObjectType"),
              std::vector<std::string>{"urn:etsi:019102:validationObject:certificate"});
  }
}

// Each row gives a name, a function that makes the file and the three expected words. The lambda
// at the end turns the row's name into the test's name, so the names must be unique and fit for an
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, Verification,
    testing::Values(
        Row{"dss_only_update_after_signing",
            [](const TempDir& dir) {
              // The base case. The CRL arrives in an update after the signature, which must count
              // as an allowed change, and it supplies the revocation status that the offline check
              // needs.
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"system_root_found_by_subject_in_a_hashed_folder",
            [](const TempDir& dir) { return system_root(dir, nullptr); }, "TOTAL-PASSED", "",
            "allowed"},
        // The user's anchor shares the system root's name but not its key: the system root
        // is still there to issue the chain.
        Row{"system_root_beside_an_anchor_of_the_same_name",
            [](const TempDir& dir) { return system_root(dir, same_named_root()); },
            "TOTAL-PASSED", "", "allowed"},
        Row{"system_root_only_in_the_bundle_the_environment_names",
            [](const TempDir& dir) { return system_root(dir, nullptr, true); }, "TOTAL-PASSED",
            "", "allowed"},
        Row{"no_revocation_data_offline",
            [](const TempDir& dir) {
              // Without a /DSS and without the network nobody can say whether the certificate is
              // revoked, so the answer is to try later. Nothing follows the signature, hence
              // "none".
              PdfBuilder pdf;
              pdf.add(signature());
              return own(dir, pdf);
            },
            "INDETERMINATE", "TRY_LATER", "none"},
        Row{"rsa_pss_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              SignatureSpec spec = signature();
              spec.sign_with = [](const std::string& data) { return rsa_pss_cms(data); };
              pdf.add(spec);
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"byte_changed_inside_the_range",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              // The damage is done once the file is complete, so the /DSS update is still
              // recognised as allowed. Only the digest of the signed bytes gives it away, which
              // shows that the two checks are independent.
              const size_t at = pdf.bytes().find("(Ugovor) Tj");
              require(at != std::string::npos, "page text");
              pdf.bytes()[at + 5] = 'a';
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        Row{"byte_changed_in_contents",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The CMS lies in /Contents, outside the signed range, so the document's digest
              // still matches. The value itself no longer verifies, hence a cryptographic failure
              // and not a hash failure.
              pdf.add(signature().changing_cms([](std::string der) {
                der[der.size() - 3] ^= 0x01;  // inside the signature value
                return der;
              }));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"certificate_swapped_in_the_cms",
            [](const TempDir& dir) {
              // Same issuer and serial number as the signer's, another key.
              static const Identity impostor =
                  make_identity(CertSpec()
                                    .with_subject({{"CN", "Neko Drugi"}})
                                    .with_issuer(kCaName)
                                    .with_serial({0x00, 0xAB}),
                                pki().ca.key.get());
              // The signer is looked up by issuer and serial number, so the impostor is found in
              // place of the real certificate. Its key does not fit the value, and the signature
              // fails.
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&pki().signer).with_certs({pki().ca.cert.get(), impostor.cert.get()})));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"page_content_replaced_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              // The update gives object 4 a new content without touching the signed bytes. The
              // digest is still right, and the change has to be found by comparing the revisions.
              pdf.add_update({{4, stream_object("BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET")}});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"page_pointed_at_new_content_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              // Here object 4 stays as it was signed; the page is pointed at another stream. A
              // check that looked just at rewritten streams would miss it.
              const int content = pdf.next_object();
              pdf.add_update({{content, stream_object("BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET")},
                              {3, pdf.page(std::to_string(content) + " 0 R")}});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"first_of_two_valid_signatures",
            [](const TempDir& dir) {
              // Seen from the first signature, the second one and the /DSS are later updates, and
              // both must count as allowed. Its range ends at its own revision, not at the end of
              // the file.
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"second_of_two_valid_signatures",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"certification_p1_followed_by_another_signature",
            [](const TempDir& dir) {
              // An ordinary second signature is a change that P 1 forbids, so the certification at
              // index 0 fails even though both signatures are correct.
              PdfBuilder pdf;
              pdf.add(signature("Potpis1").with_entries(kCertificationP1));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"certification_p1_followed_by_a_document_timestamp",
            [](const TempDir& dir) {
              // The counterpart to the row above: a document time-stamp only serves long-term
              // validation, so even P 1 lets it follow.
              PdfBuilder pdf;
              pdf.add(signature("Potpis1").with_entries(kCertificationP1));
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"document_timestamp_after_a_signature",
            [](const TempDir& dir) {
              // Index 1 is the time-stamp itself, which gets a record and a verdict of its own
              // like any signature.
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"field_locked_by_fieldmdp_filled_after_signing",
            [](const TempDir& dir) { return fill_after_field_lock(dir, "Prazno"); }, "TOTAL-FAILED",
            "FORMAT_FAILURE", "disallowed"},
        Row{"field_not_locked_by_fieldmdp_filled_after_signing",
            [](const TempDir& dir) { return fill_after_field_lock(dir, "Drugo"); }, "TOTAL-PASSED",
            "", "allowed"},
        Row{"timestamp_token_from_another_signature",
            [](const TempDir& dir) {
              // The token is genuine but was made over the value of another signature, so its
              // imprint does not match. It is set aside, and the signature passes on its own
              // because the signer's certificate is valid today.
              const std::string other =
                  make_cms("drugi dokument",
                           signer_cms().with_timestamp(&pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              PdfBuilder pdf;
              pdf.add(signature().with_cms(signer_cms().with_raw_token(token_of(other))));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = timestamp_set_aside("ne pripada ovom potpisu");
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"signer_revoked_on_the_crl",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              // Revoked a year ago by default, and nothing proves when the signature was made. It
              // may be older than the revocation, so the verdict is undecided and not failed.
              pdf.add_dss({crl_of({pki().signer.cert.get()})});
              return own(dir, pdf);
            },
            "INDETERMINATE", "REVOKED_NO_POE", "allowed"},
        Row{"signer_revoked_before_its_signature_time_stamp",
            [](const TempDir& dir) {
              // The time-stamp is 30 days old and the revocation 365, so the proof shows just that
              // the signature existed after the revocation. It does not help the signer.
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  signer_cms().with_timestamp(&pki().tsa, std::time(nullptr) - 30 * 86400)));
              pdf.add_dss({crl_of({pki().signer.cert.get()})});
              return own(dir, pdf);
            },
            "INDETERMINATE", "REVOKED_NO_POE", "allowed"},
        // Days apart, not months: the time-stamp's calendar time is read to the day.
        Row{"signer_revoked_days_before_its_signature_time_stamp",
            [](const TempDir& dir) {
              // The time-stamp is one day old and the revocation three, so a comparison that is
              // wrong by a month or ignores the day would give another verdict.
              const std::time_t now = std::time(nullptr);
              PdfBuilder pdf;
              pdf.add(signature().with_cms(signer_cms().with_timestamp(&pki().tsa, now - 86400)));
              pdf.add_dss({crl_of({pki().signer.cert.get()}, now - 3 * 86400)});
              return own(dir, pdf);
            },
            "INDETERMINATE", "REVOKED_NO_POE", "allowed"},
        // Signed at B-T, then revoked: the time-stamp proves the signature older.
        Row{"signer_revoked_after_its_signature_time_stamp",
            [](const TempDir& dir) {
              // Stamped 60 days ago and revoked 30 days ago, so the signature is proven to be
              // older. The status stays "revoked" in the record although the verdict is a pass.
              const std::time_t now = std::time(nullptr);
              PdfBuilder pdf;
              pdf.add(
                  signature().with_cms(signer_cms().with_timestamp(&pki().tsa, now - 60 * 86400)));
              pdf.add_dss({crl_of({pki().signer.cert.get()}, now - 30 * 86400)});
              Made made = own(dir, pdf);
              made.also = [](const SignatureInfo& info) {
                EXPECT_EQ(info.revocation, "revoked");
                EXPECT_EQ(info.timestamp_valid, std::optional<bool>(true));
              };
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        // Signed at B-B, archived by a document time-stamp, then revoked.
        Row{"signer_revoked_after_a_document_time_stamp_over_it",
            [](const TempDir& dir) {
              // The signature has no time-stamp of its own. The one over the document covers it,
              // and so proves the same thing as in the row above.
              const std::time_t now = std::time(nullptr);
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(&pki().tsa,
                                                                              now - 60 * 86400));
              pdf.add_dss({crl_of({pki().signer.cert.get()}, now - 30 * 86400)});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        // A broken document time-stamp gives no proof of time, and takes nothing else away.
        Row{"document_time_stamp_broken_over_a_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(SignatureSpec()
                          .with_field("Zig")
                          .as_document_timestamp(&pki().tsa, utc(2026, 1, 5, 10, 0, 0))
                          .changing_cms([](std::string der) {
                            // Damages the time-stamp and leaves the signature alone. The record at
                            // index 0 has no time-stamp in its own CMS, so timestamp_valid must
                            // stay without a value and not become false.
                            der[der.size() - 3] ^= 0x01;  // inside the token's signature
                            return der;
                          }));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf, 0);
              made.also = [](const SignatureInfo& info) {
                EXPECT_FALSE(info.timestamp_valid.has_value());
              };
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"document_time_stamp_broken_over_a_revoked_signer",
            [](const TempDir& dir) {
              // The same dates as in the row that passes with an intact document time-stamp. With
              // the token broken, the proof of time is gone and the verdict falls back to
              // undecided.
              const std::time_t now = std::time(nullptr);
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(SignatureSpec()
                          .with_field("Zig")
                          .as_document_timestamp(&pki().tsa, now - 60 * 86400)
                          .changing_cms([](std::string der) {
                            der[der.size() - 3] ^= 0x01;
                            return der;
                          }));
              pdf.add_dss({crl_of({pki().signer.cert.get()}, now - 30 * 86400)});
              return own(dir, pdf, 0);
            },
            "INDETERMINATE", "REVOKED_NO_POE", "allowed"},
        Row{"signer_revoked_before_its_content_time_stamp",
            [](const TempDir& dir) {
              // A content time-stamp is made before the signature. This one is 30 days old and the
              // revocation a year, so the signature was certainly made after the revocation: a
              // definite failure and not an undecided case.
              PdfBuilder pdf;
              pdf.add(signature().with_cms(signer_cms().with_content_timestamp(
                  &pki().tsa, std::time(nullptr) - 30 * 86400)));
              pdf.add_dss({crl_of({pki().signer.cert.get()})});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "REVOKED", "allowed"},
        // A content time-stamp older than the revocation proves nothing about the signing.
        Row{"signer_revoked_after_its_content_time_stamp",
            [](const TempDir& dir) {
              const std::time_t now = std::time(nullptr);
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  signer_cms().with_content_timestamp(&pki().tsa, now - 60 * 86400)));
              pdf.add_dss({crl_of({pki().signer.cert.get()}, now - 30 * 86400)});
              return own(dir, pdf);
            },
            "INDETERMINATE", "REVOKED_NO_POE", "allowed"},
        Row{"ess_names_a_certificate_that_is_absent",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The CMS finds its signer by key identifier, and the certificate it carries has the
              // same key, so the value verifies. The ESS attribute names the real certificate,
              // which is nowhere in the file, so the record must not be called trusted.
              pdf.add(signature().with_cms(
                  CmsSpec(&pki().signer)
                      .with_certs({pki().ca.cert.get(), same_key_other_certificate()})
                      .by_key_id()
                      .naming_signer_by_ess()));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = [](const SignatureInfo& info) { EXPECT_FALSE(info.trusted); };
              return made;
            },
            "INDETERMINATE", "NO_SIGNING_CERTIFICATE_FOUND", "allowed"},
        // The same, with the certificate the signer meant kept in the /DSS: it is found there.
        Row{"ess_names_a_certificate_kept_in_the_dss",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&pki().signer)
                      .with_certs({pki().ca.cert.get(), same_key_other_certificate()})
                      .by_key_id()
                      .naming_signer_by_ess()));
              pdf.add_dss({crl_of()}, {der_of_cert(pki().signer.cert.get())});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"cosigned_by_another_program",
            [](const TempDir& dir) { return cosigned_elsewhere(dir, "", 0); }, "TOTAL-PASSED", "",
            "allowed"},
        Row{"cosigned_by_another_program_its_signature",
            [](const TempDir& dir) { return cosigned_elsewhere(dir, "", 1); }, "TOTAL-PASSED", "",
            "allowed"},
        Row{"cosigned_by_another_program_after_certification_p2",
            [](const TempDir& dir) { return cosigned_elsewhere(dir, certification(2), 0, true); },
            "TOTAL-PASSED", "", "allowed"},
        Row{"cosigned_by_another_program_after_certification_p1",
            [](const TempDir& dir) {
              // With P 1 the other program's additions are forbidden. The row asks that the
              // explanation repeats the detail, without fixing which of the several changes is
              // named first.
              Made made = cosigned_elsewhere(dir, certification(1), 0);
              made.also = [](const SignatureInfo& info) {
                EXPECT_NE(info.explanation.find(info.modification_detail), std::string::npos)
                    << info.explanation;
              };
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"byte_range_gap_in_the_middle_over_the_byte_range_itself",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The gap starts at the /ByteRange entry and not at /Contents, so the bytes between
              // them are unsigned. The digest over the declared range is correct; the signature
              // fails for what it leaves out.
              pdf.add(signed_around([](const Ranges& r) { return r.byte_range_begin; }, 0));
              Made made = own(dir, pdf);
              made.also = [](const SignatureInfo& info) {
                EXPECT_TRUE(info.intact && info.signature_valid);
                EXPECT_EQ(info.coverage, "unclear");
                EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(false));
              };
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "none"},
        Row{"byte_range_leaves_the_file_tail_unsigned",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The gap is where it should be, but the range stops 20 bytes before the end of the
              // file. Nothing was added afterwards, so this is a shortcoming of the signature
              // itself and the modification is "none".
              pdf.add(signed_around([](const Ranges& r) { return r.contents_begin; }, 20));
              Made made = own(dir, pdf);
              made.also = [](const SignatureInfo& info) {
                EXPECT_TRUE(info.intact && info.signature_valid);
                EXPECT_EQ(info.coverage, "partial");
                EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(false));
              };
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "none"},
        Row{"signer_under_a_root_that_is_not_trusted",
            [](const TempDir& dir) {
              // A self-signed root that issued none of the certificates here. It replaces the
              // right anchor, so the chain can be built up to the throw-away CA but ends at
              // nothing that is trusted.
              static const Identity stranger =
                  make_identity(CertSpec().with_subject({{"CN", "Strani CA"}}).with_serial({0x77}));
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.options.trust_files = {pem_file(dir, "stranger.pem", stranger.cert.get())};
              return made;
            },
            "INDETERMINATE", "NO_CERTIFICATE_CHAIN_FOUND", "allowed"},
        Row{"expired_signer_without_timestamp",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The certificate ended in March 2025 and no proof shows that the signature is
              // older, so the case stays undecided.
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"expired_signer_time_stamped_while_valid",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The same signature with a token of June 2024, inside the certificate's validity,
              // which turns the undecided verdict into a pass.
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                      .with_timestamp(&pki().tsa, utc(2024, 6, 1, 12, 0, 0))));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        // The CRL revokes the time-stamp authority a year ago: a token from before that still
        // proves its time, one from after it proves nothing.
        Row{"expired_signer_time_stamped_before_its_authority_was_revoked",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                      .with_timestamp(&pki().tsa, utc(2024, 6, 1, 12, 0, 0))));
              pdf.add_dss({crl_of({pki().tsa.cert.get()})});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"timestamp_from_an_authority_revoked_before_it",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The token is 30 days old and its authority was revoked a year ago, so it is set
              // aside. The signer's own certificate is valid and not revoked, so the signature
              // does not need the token.
              pdf.add(signature().with_cms(
                  signer_cms().with_timestamp(&pki().tsa, std::time(nullptr) - 30 * 86400)));
              pdf.add_dss({crl_of({pki().tsa.cert.get()})});
              Made made = own(dir, pdf);
              made.also = timestamp_set_aside("opozvan");
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        // Signatures other programs write.
        Row{"ess_v2_lists_the_signer_then_its_ca",
            [](const TempDir& dir) {
              return signed_with(
                  dir, signer_cms().listing_in_ess({pki().signer.cert.get(), pki().ca.cert.get()}));
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"ess_v1_lists_the_signer_then_its_ca",
            [](const TempDir& dir) {
              // The last argument asks for the older form of the attribute, which names
              // certificates by SHA-1 digests. Naming a certificate that way must not make the
              // signature count as a weak one.
              return signed_with(dir, signer_cms().listing_in_ess(
                                          {pki().signer.cert.get(), pki().ca.cert.get()}, true));
            },
            "TOTAL-PASSED", "", "allowed"},
        // The signer's certificate is listed, but not first: the list names another signer.
        Row{"ess_list_whose_first_id_names_another_certificate",
            [](const TempDir& dir) {
              // Both certificates belong to the same key, so the value would verify with either.
              // The first entry decides who signed, and that certificate is not in the CMS.
              return signed_with(dir, signer_cms().listing_in_ess(
                                          {same_key_other_certificate(), pki().signer.cert.get()}));
            },
            "INDETERMINATE", "NO_SIGNING_CERTIFICATE_FOUND", "allowed"},
        Row{"expired_signer_time_stamped_by_a_token_listing_its_authority_and_ca",
            [](const TempDir& dir) {
              Made made = signed_with(
                  dir, CmsSpec(&expired_signer())
                           .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                           .with_timestamp(&pki().tsa, utc(2024, 6, 1, 12, 0, 0))
                           .with_timestamp_listing({pki().ca.cert.get()}));
              made.also = [](const SignatureInfo& info) {
                EXPECT_EQ(info.timestamp_valid, std::optional<bool>(true)) << info.timestamp_detail;
              };
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes",
            [](const TempDir& dir) {
              // Without signed attributes the signature value covers the document's digest
              // directly, and there is no separate digest attribute to compare.
              return signed_with(dir, signer_cms().without_signed_attributes());
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_rsa_sha512",
            [](const TempDir& dir) {
              return signed_with(
                  dir, cms_of_key("RSA").without_signed_attributes().with_digest(EVP_sha512()));
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_byte_changed_inside_the_range",
            [](const TempDir& dir) {
              // Here a changed document shows up solely as a value that does not verify. It is
              // still reported as a hash failure and not intact, because nothing else vouches for
              // the signed bytes.
              Made made = signed_with(dir, cms_of_key("RSA").without_signed_attributes(),
                                      "adbe.pkcs7.detached", change_signed_text);
              made.also = [](const SignatureInfo& info) { EXPECT_FALSE(info.intact); };
              return made;
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        // Without signed attributes EdDSA signs the signed bytes themselves, and RSA-PSS their
        // digest with the parameters it names.
        Row{"no_signed_attributes_ed25519",
            [](const TempDir& dir) {
              // The identity, then the digests, the identifier of the signature algorithm and the
              // flags of HandSignature. The flag that drops the signed attributes is set
              // separately, so that the rest matches the rows with attributes.
              HandSignature how{&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                "1.3.101.112", nullptr, false};
              how.without_signed_attributes = true;
              return signed_by_hand(dir, how);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_ed448",
            [](const TempDir& dir) {
              HandSignature how{&signer_with_key("ED448"), EVP_shake256(), EVP_shake256(),
                                "1.3.101.113", nullptr, false};
              how.without_signed_attributes = true;
              return signed_by_hand(dir, how);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_ed25519_byte_changed_inside_the_range",
            [](const TempDir& dir) {
              HandSignature how{&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                "1.3.101.112", nullptr, false};
              how.without_signed_attributes = true;
              Made made = signed_by_hand(dir, how, nullptr, change_signed_text);
              made.also = [](const SignatureInfo& info) { EXPECT_FALSE(info.intact); };
              return made;
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        // EdDSA without signed attributes needs the signed bytes themselves in memory: past
        // the bound of what is held, the signature is not judged rather than judged broken.
        Row{"no_signed_attributes_ed25519_over_64_mib",
            [](const TempDir& dir) {
              HandSignature how{&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                "1.3.101.112", nullptr, false};
              how.without_signed_attributes = true;
              PdfBuilder pdf;
              // One byte more than 64 MiB, that is 67108865 zeros, put into a stream ahead of the
              // signature, so that the signed range is certain to exceed the bound.
              const std::string zeros((std::size_t{64} << 20) + 1, '\0');
              pdf.add_update({{pdf.reserve_object(), "<</Length " + std::to_string(zeros.size()) +
                                                         ">>\nstream\n" + zeros + "\nendstream"}});
              SignatureSpec spec = signature();
              spec.sign_with = [how](const std::string& data) {
                return make_cms_by_hand(data, how, {pki().ca.cert.get(), how.signer->cert.get()});
              };
              pdf.add(spec);
              Made made = own(dir, pdf);
              // Not intact here means not confirmed: the bytes were never compared, so the verdict
              // is undecided instead of a failure. No /DSS is added, hence "none".
              made.also = [](const SignatureInfo& info) { EXPECT_FALSE(info.intact); };
              return made;
            },
            "INDETERMINATE", "GENERIC", "none"},
        Row{"no_signed_attributes_rsa_pss_sha256",
            [](const TempDir& dir) {
              return signed_by(dir, [](const std::string& data) {
                return rsa_pss_cms_without_attributes(data, Pss{});
              });
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_rsa_pss_sha384_mgf1_sha512_salt_20",
            [](const TempDir& dir) {
              // Three settings that all differ from the defaults, so the verifier has to read each
              // of them from the parameters: digest, MGF1 digest and salt length.
              return signed_by(dir, [](const std::string& data) {
                return rsa_pss_cms_without_attributes(data,
                                                      Pss{EVP_sha384(), EVP_sha512(), 20});
              });
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_signed_attributes_rsa_pss_byte_changed_inside_the_range",
            [](const TempDir& dir) {
              Made made = signed_by(
                  dir,
                  [](const std::string& data) {
                    return rsa_pss_cms_without_attributes(data, Pss{});
                  },
                  change_signed_text);
              made.also = [](const SignatureInfo& info) { EXPECT_FALSE(info.intact); };
              return made;
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        // The value made with a salt of 32 bytes, the parameters naming 20.
        Row{"no_signed_attributes_rsa_pss_salt_length_misstated",
            [](const TempDir& dir) {
              return signed_by(dir, [](const std::string& data) {
                // The first set is used for signing, the second is what the CMS states. As there
                // are no signed attributes, the mismatch is reported as a hash failure, though the
                // document is unchanged.
                return rsa_pss_cms_without_attributes(data, Pss{},
                                                      Pss{EVP_sha256(), EVP_sha256(), 20});
              });
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        // MGF1 may use another digest than the message's.
        Row{"rsa_pss_with_mgf1_sha512_over_sha256",
            [](const TempDir& dir) {
              // With signed attributes this goes through OpenSSL's own signing. The salt of 48
              // bytes is the length of neither digest, so it cannot be guessed from them.
              return signed_by(dir, [](const std::string& data) {
                return rsa_pss_cms(data, Pss{EVP_sha256(), EVP_sha512(), 48});
              });
            },
            "TOTAL-PASSED", "", "allowed"},
        // SHA-1 as the content and the signer's digest: the crypto constraints judge it.
        // adbe.pkcs7.sha1 is read rightly (intact, its value valid), and judged as what it is
        // today: SHA-1 without a proof of existence from before its end.
        Row{"adbe_pkcs7_sha1",
            [](const TempDir& dir) {
              Made made = signed_with(
                  dir, signer_cms().carrying_sha1_of_the_data().with_digest(EVP_sha1()),
                  kSha1SubFilter);
              made.also = read_rightly_but_sha1;
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"adbe_pkcs7_sha1_without_signed_attributes",
            [](const TempDir& dir) {
              // Two peculiarities at once: the CMS content is the SHA-1 of the document, and the
              // value covers that content directly. The document must still be found intact by
              // following both steps.
              Made made = signed_with(
                  dir, cms_of_key("RSA").carrying_sha1_of_the_data().without_signed_attributes(),
                  kSha1SubFilter);
              made.also = read_rightly_but_sha1;
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"adbe_pkcs7_sha1_byte_changed_inside_the_range",
            [](const TempDir& dir) {
              // The changed document is a definite failure and takes precedence over the objection
              // to SHA-1, which would leave the verdict undecided.
              return signed_with(dir, signer_cms().carrying_sha1_of_the_data(), kSha1SubFilter,
                                 change_signed_text);
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        Row{"ed25519_signature",
            [](const TempDir& dir) {
              return signed_by_hand(dir, {&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                          "1.3.101.112", nullptr, false});
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"ed25519_signature_value_changed",
            [](const TempDir& dir) {
              return signed_by_hand(dir,
                                    {&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                     "1.3.101.112", nullptr, false},
                                    [](std::string der) {
                                      // With signed attributes the document's digest is checked on
                                      // its own and still matches, so a damaged value counts as a
                                      // cryptographic failure. Without the attributes the same
                                      // algorithm reports a hash failure.
                                      der[der.size() - 3] ^= 0x01;
                                      return der;
                                    });
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"ed448_signature_with_shake256",
            [](const TempDir& dir) {
              return signed_by_hand(dir, {&signer_with_key("ED448"), EVP_shake256(),
                                          EVP_shake256(), "1.3.101.113", nullptr, false});
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"ed448_signature_with_shake256_len_512",
            [](const TempDir& dir) {
              HandSignature how{&signer_with_key("ED448"), EVP_shake256(), EVP_shake256(),
                                "1.3.101.113", nullptr, false};
              // Names the output length of SHAKE256 explicitly, 512 bits or 64 bytes, where the
              // row above leaves it out. Both ways of writing the algorithm must be accepted.
              how.shake_len_bits = 512;
              return signed_by_hand(dir, how);
            },
            "TOTAL-PASSED", "", "allowed"},
        // Hashed as received, not re-sorted.
        Row{"ed25519_signed_attributes_not_in_der_order",
            [](const TempDir& dir) {
              HandSignature how{&signer_with_key("ED25519"), EVP_sha512(), EVP_sha512(),
                                "1.3.101.112", nullptr, false};
              how.attributes_out_of_order = true;
              return signed_by_hand(dir, how);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"ecdsa_with_sha3_256",
            [](const TempDir& dir) {
              // The document is digested with SHA3-256 while the signer's certificate and key are
              // the ordinary ones, so the verifier must take the digest from the CMS and not from
              // the certificate.
              return signed_by_hand(dir, {&pki().signer, EVP_sha3_256(), EVP_sha256(),
                                          "2.16.840.1.101.3.4.3.10", EVP_sha3_256(), false});
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"plain_ecdsa_sha256",
            [](const TempDir& dir) {
              // Plain ECDSA stores the two numbers r and s one after the other at fixed length,
              // not as a DER SEQUENCE. The value therefore has to be converted before OpenSSL can
              // check it.
              return signed_by_hand(dir, {&pki().signer, EVP_sha256(), EVP_sha256(),
                                          "0.4.0.127.0.7.1.1.4.1.3", EVP_sha256(), true});
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"plain_ecdsa_sha3_512",
            [](const TempDir& dir) {
              return signed_by_hand(dir, {&pki().signer, EVP_sha3_512(), EVP_sha256(),
                                          "0.4.0.127.0.7.1.1.4.1.11", EVP_sha3_512(), true});
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"plain_ecdsa_value_changed",
            [](const TempDir& dir) {
              return signed_by_hand(dir,
                                    {&pki().signer, EVP_sha256(), EVP_sha256(),
                                     "0.4.0.127.0.7.1.1.4.1.3", EVP_sha256(), true},
                                    [](std::string der) {
                                      der[der.size() - 3] ^= 0x01;
                                      return der;
                                    });
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        // Time-stamp tokens signed as signatures may be: the token counts only while its value
        // verifies.
        Row{"expired_signer_time_stamped_by_an_ed25519_authority",
            [](const TempDir& dir) {
              // The signer's certificate has ended, so the pass depends on the token being
              // accepted. The rows with a broken token then show that the acceptance comes from a
              // real check.
              Made made = expired_signer_stamped_by_hand(dir, kEd25519Authority, Broken::Nothing);
              made.also = timestamp_holds;
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"expired_signer_time_stamped_by_an_ed25519_authority_token_broken",
            [](const TempDir& dir) {
              Made made = expired_signer_stamped_by_hand(dir, kEd25519Authority, Broken::Value);
              made.also = timestamp_set_aside("potpis vremenskog žiga");
              return made;
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        // The TSTInfo no longer the one the authority signed.
        Row{"expired_signer_time_stamped_by_an_ed25519_authority_time_moved",
            [](const TempDir& dir) {
              Made made = expired_signer_stamped_by_hand(dir, kEd25519Authority, Broken::Time);
              // The value is untouched and the content changed, yet the reason given is the same
              // as for a broken value: the token's signature does not hold. May 2024 would also
              // lie within the certificate's validity, so the time alone would not reveal it.
              made.also = timestamp_set_aside("potpis vremenskog žiga");
              return made;
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"expired_signer_time_stamped_by_a_plain_ecdsa_authority",
            [](const TempDir& dir) {
              Made made = expired_signer_stamped_by_hand(dir, kPlainEcdsaAuthority, Broken::Nothing);
              made.also = timestamp_holds;
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"expired_signer_time_stamped_by_a_plain_ecdsa_authority_token_broken",
            [](const TempDir& dir) {
              Made made = expired_signer_stamped_by_hand(dir, kPlainEcdsaAuthority, Broken::Value);
              made.also = timestamp_set_aside("potpis vremenskog žiga");
              return made;
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"expired_signer_archived_by_an_ed25519_document_time_stamp",
            [](const TempDir& dir) {
              // Index 0 is the signature and index 1 the time-stamp. The same file is judged from
              // both sides in two rows: what the time-stamp proves for the signature, and whether
              // it holds by itself.
              return expired_signer_archived_by_hand(dir, kEd25519Authority, Broken::Nothing, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"expired_signer_archived_by_a_broken_ed25519_document_time_stamp",
            [](const TempDir& dir) {
              return expired_signer_archived_by_hand(dir, kEd25519Authority, Broken::Value, 0);
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"ed25519_document_time_stamp",
            [](const TempDir& dir) {
              return expired_signer_archived_by_hand(dir, kEd25519Authority, Broken::Nothing, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"expired_signer_archived_by_a_plain_ecdsa_document_time_stamp",
            [](const TempDir& dir) {
              return expired_signer_archived_by_hand(dir, kPlainEcdsaAuthority, Broken::Nothing, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"plain_ecdsa_document_time_stamp",
            [](const TempDir& dir) {
              return expired_signer_archived_by_hand(dir, kPlainEcdsaAuthority, Broken::Nothing, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"expired_signer_archived_by_a_broken_plain_ecdsa_document_time_stamp",
            [](const TempDir& dir) {
              return expired_signer_archived_by_hand(dir, kPlainEcdsaAuthority, Broken::Value, 0);
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"rsa_with_sha3_256",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              SignatureSpec spec = signature();
              spec.sign_with = [](const std::string& data) {
                // Makes an ordinary RSA signature with SHA3-256 and then changes the identifier to
                // the combined one. The identifier is not covered by the signature, so the value
                // stays valid and what is tested is the reading of the name.
                return with_signature_oid(
                    make_cms(data, cms_of_key("RSA").with_digest(EVP_sha3_256())),
                    "2.16.840.1.101.3.4.3.14");
              };
              pdf.add(spec);
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        // Algorithms no longer acceptable, without and with a proof of existence from before
        // their end; a time-stamp made with them proves nothing.
        Row{"sha1_signature_without_timestamp",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // The key is long enough, so SHA-1 is the only weakness. The explanation must give
              // the day from which it no longer counts.
              pdf.add(signature().with_cms(rsa_cms(3072, EVP_sha1())));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = explanation_names("algoritam SHA-1", "od 1. 1. 2010.", "1.3.14.3.2.26");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"md5_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(rsa_cms(3072, EVP_md5())));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              // For MD5 the check looks for the words that it is not secure enough, in place of a
              // date as with SHA-1.
              made.also =
                  explanation_names("algoritam MD5", "nije dovoljno siguran", "1.2.840.113549.2.5");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"rsa_1024_signer",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(rsa_cms(1024, EVP_sha256())));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              // The digest is fine and the key is not, so the weak algorithm named in the record
              // is RSA itself and not a hash function.
              made.also = explanation_names("RSA ključ od 1024 bita", "od 1. 1. 2014.",
                                            "1.2.840.113549.1.1.1");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"rsa_3072_signer_with_sha256",
            [](const TempDir& dir) {
              // The control case for the three rows above: the same kind of signature with an
              // acceptable key and digest passes.
              PdfBuilder pdf;
              pdf.add(signature().with_cms(rsa_cms(3072, EVP_sha256())));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"sha1_signature_time_stamped_before_sha1_ended",
            [](const TempDir& dir) {
              // June 2009 lies before 1 January 2010, the day from which SHA-1 is refused, so the
              // signature is proven to be from a time when it was acceptable.
              Made made = sha1_time_stamped_at(dir, utc(2009, 6, 1, 12, 0, 0));
              made.also = [](const SignatureInfo& info) {
                EXPECT_EQ(info.timestamp_valid, std::optional<bool>(true));
              };
              return made;
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"sha1_signature_time_stamped_after_sha1_ended",
            [](const TempDir& dir) {
              // The same file with a token of 2011. The time-stamp is in order but proves a time
              // after the end of SHA-1, so it does not help.
              Made made = sha1_time_stamped_at(dir, utc(2011, 6, 1, 12, 0, 0));
              made.also = explanation_names("algoritam SHA-1", "od 1. 1. 2010.", "1.3.14.3.2.26");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"sha1_signature_under_a_document_time_stamp_of_today",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1").with_cms(rsa_cms(3072, EVP_sha1())));
              // A proof from yesterday is far too late for SHA-1. The presence of a valid
              // time-stamp is not enough; its date has to be before the end of the algorithm.
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &pki().tsa, std::time(nullptr) - 86400));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        // A signature that fails for another reason stays failed.
        Row{"sha1_signature_by_a_signer_not_yet_valid",
            [](const TempDir& dir) {
              static const Identity future = [] {
                CertSpec spec = CertSpec()
                                    .with_subject({{"CN", "Budući Potpisnik"}, {"C", "ME"}})
                                    .with_issuer(kCaName)
                                    .with_serial({0x84});
                // The certificate starts in 2090, so a signature made now cannot be valid. This is
                // certain and must win over the undecided verdict that SHA-1 alone would bring.
                spec.not_before = "20900101000000Z";
                spec.not_after = "20990101000000Z";
                return make_identity(spec, pki().ca.key.get());
              }();
              PdfBuilder pdf;
              pdf.add(signature().with_cms(CmsSpec(&future)
                                               .with_certs({pki().ca.cert.get(), future.cert.get()})
                                               .with_digest(EVP_sha1())));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "NOT_YET_VALID", "allowed"},
        // A document time-stamp whose own key has ended proves its time only when a later one
        // proves it older than that end.
        Row{"sha1_signature_archived_before_sha1_ended_and_renewed",
            [](const TempDir& dir) { return sha1_archived_in_2009(dir, true); }, "TOTAL-PASSED", "",
            "allowed"},
        Row{"sha1_signature_archived_before_sha1_ended_not_renewed",
            [](const TempDir& dir) {
              // The 2009 time-stamp has a 1024-bit key that no longer counts today, and no later
              // one vouches for it, so its date is not accepted and SHA-1 stays the objection.
              Made made = sha1_archived_in_2009(dir, false);
              made.also = explanation_names("algoritam SHA-1", "od 1. 1. 2010.", "1.3.14.3.2.26");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        // The token would prove the signature older than the certificate's expiry, but its
        // authority's key ended before it was made.
        Row{"expired_signer_time_stamped_by_a_1024_bit_authority",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                      .with_timestamp(&rsa_1024_tsa(), utc(2024, 6, 1, 12, 0, 0))));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = timestamp_set_aside("RSA ključ od 1024 bita");
              return made;
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"document_time_stamp_by_a_1024_bit_authority",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              // The record in question is the time-stamp itself, at index 1. Its own key is too
              // short, so it is judged like any signature made with such a key.
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &rsa_1024_tsa(), utc(2026, 1, 5, 10, 0, 0)));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf, 1);
              made.also = explanation_names("RSA ključ od 1024 bita", "od 1. 1. 2014.",
                                            "1.2.840.113549.1.1.1");
              return made;
            },
            "INDETERMINATE", "CRYPTO_CONSTRAINTS_FAILURE_NO_POE", "allowed"},
        Row{"environment_revoked_signer_by_ocsp",
            [](const TempDir& dir) { return environment(dir, "P12_REVOKED", "B-B", true, false); },
            "INDETERMINATE", "REVOKED_NO_POE", "none"},
        Row{"environment_revoked_signer_time_stamped_after_the_revocation",
            [](const TempDir& dir) {
              // The certificate was already revoked when the pipeline signed and stamped, so a
              // valid time-stamp changes nothing. Both facts are checked, to be sure that the
              // verdict does not come from a token that failed.
              Made made = environment(dir, "P12_REVOKED", "B-T", true, false);
              made.also = [](const SignatureInfo& info) {
                EXPECT_EQ(info.revocation, "revoked");
                EXPECT_EQ(info.timestamp_valid, std::optional<bool>(true));
              };
              return made;
            },
            "INDETERMINATE", "REVOKED_NO_POE", "none"},
        Row{"environment_b_t_online",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-T", true, false); },
            "TOTAL-PASSED", "", "none"},
        Row{"environment_b_lta_offline_with_its_root",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-LTA", true, true); },
            "TOTAL-PASSED", "", "allowed"},
        Row{"environment_b_lta_document_timestamp",
            [](const TempDir& dir) {
              Made made = environment(dir, "P12_EC", "B-LTA", true, true);
              // The document time-stamp is the last thing in the file, so there is no later update
              // to judge and the modification is "none", unlike for the signature at index 0.
              made.index = 1;
              return made;
            },
            "TOTAL-PASSED", "", "none"},
        Row{"environment_b_lta_without_its_root",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-LTA", false, true); },
            "INDETERMINATE", "NO_CERTIFICATE_CHAIN_FOUND", "allowed"},
        // Changes after signing, judged by what they do.
        Row{"version_raised_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              // Passing an extra entry writes the catalog once more with nothing else changed.
              // Raising the version does not alter what the document shows.
              pdf.add_update({{1, pdf.catalog("/Version/2.0")}});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"signature_then_two_document_time_stamps_and_the_version_raised",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add_dss({crl_of()});
              // The version is changed together with the first time-stamp. The first signature
              // then has three later revisions to look through, and each of them must be allowed.
              pdf.keep_in_catalog("/Version/1.7");
              pdf.add(SignatureSpec().with_field("Zig1").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              pdf.add(SignatureSpec().with_field("Zig2").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 6, 10, 0, 0)));
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        // MediaBox 595.0 for 595, and the page's content re-pointed to an equal copy.
        Row{"objects_rewritten_with_equal_values",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const int copy = pdf.reserve_object();
              std::string page = pdf.page(ref(copy));
              // The replaced text "[0 0 595 842]" is 13 characters long. The numbers keep their
              // values and change only their spelling, so comparing the objects as text would
              // report a change that is not one.
              page.replace(page.find("[0 0 595 842]"), 13, "[0.0 0 595.00 842.0]");
              pdf.add_update({{copy, stream_object("BT /F1 12 Tf 72 720 Td (Ugovor) Tj ET\n")},
                              {3, page}});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"catalog_written_anew_by_each_signer",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              // Each signature then writes the catalog as a new object instead of over the old
              // one, so the comparison has to start from the trailer's root and not from a fixed
              // object number.
              pdf.write_catalog_anew();
              pdf.add(signature("Potpis1"));
              pdf.keep_in_catalog(
                  "/Version/1.7/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 8>>>>");
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        // A PDF library marks the page tree with its version, a private entry.
        Row{"private_entry_added_to_the_page_tree",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              // The page tree is written again in the second signer's update, with the same pages
              // and one entry that the PDF standard does not define.
              pdf.add(signature("Potpis2").with_objects(
                  {{2, "<</Type/Pages/Kids[3 0 R]/Count 1/ITXT(5.0.0)>>"}}));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        // A later signer adds its widget to the logical structure: a new element under the
        // document's, the parent tree's new entry and next key.
        Row{"tagged_structure_extended_by_a_later_signer",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.keep_in_catalog("/StructTreeRoot 5 0 R/MarkInfo<</Marked true>>");
              pdf.add_update(
                  {{5, "<</Type/StructTreeRoot/K 6 0 R/ParentTree 8 0 R/ParentTreeNextKey 1>>"},
                   {6, "<</Type/StructElem/S/Document/P 5 0 R/K[7 0 R]>>"},
                   {7, "<</Type/StructElem/S/P/P 6 0 R/Pg 3 0 R/K 0>>"},
                   {8, "<</Nums[0 9 0 R]>>"},
                   {9, "[7 0 R]"},
                   {1, pdf.catalog()}});
              pdf.add(signature("Potpis1"));
              const int element = pdf.reserve_object();
              // The new structure element refers to the widget before that exists, so its number
              // has to be predicted. The element is reserved first; the next number goes to the
              // signature dictionary and the one after it to the widget. Reserving anything
              // between this line and the add would make the reference wrong.
              const int widget = pdf.next_object() + 1;  // after the signature dictionary
              pdf.add(signature("Potpis2").with_objects(
                  {{element, "<</Type/StructElem/S/Form/P 6 0 R/K<</Type/OBJR/Obj " +
                                 ref(widget) + ">>>>"},
                   {6, "<</Type/StructElem/S/Document/P 5 0 R/K[7 0 R " + ref(element) + "]>>"},
                   {8, "<</Nums[0 9 0 R 1 " + ref(element) + "]>>"},
                   {5, "<</Type/StructTreeRoot/K 6 0 R/ParentTree 8 0 R/ParentTreeNextKey 2>>"}}));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        // The second signer signs an empty field that was there, and locks its widget
        // (Print → Print|Locked) and its appearance over the old one.
        Row{"empty_signature_field_signed_and_locked_later",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.list_field(5);
              pdf.add_update(
                  {{5, "<</FT/Sig/T(Prazno)/Type/Annot/Subtype/Widget/Rect[72 72 200 100]/F 4"
                       "/P 3 0 R/AP<</N 6 0 R>>>>"},
                   {6, form_xobject("")},
                   {1, pdf.catalog()},
                   {3, pdf.page()}});
              pdf.add(signature("Potpis1"));
              const int value = pdf.next_object();
              // The field's flags go from 4 to 132, which is Print plus 128 for Locked. The value
              // has neither /Contents nor a byte range, so what is tested is the filling of the
              // field, as seen from the signature "Potpis1".
              pdf.add_update(
                  {{value, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached>>"},
                   {5, "<</FT/Sig/T(Prazno)/V " + ref(value) +
                           "/Type/Annot/Subtype/Widget/Rect[72 72 200 100]/F 132/P 3 0 R"
                           "/AP<</N 6 0 R>>>>"},
                   {6, form_xobject("BT /F1 9 Tf 2 6 Td (Potpisao: Drugi) Tj ET")}});
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 1);  // "Prazno" comes first in the form
            },
            "TOTAL-PASSED", "", "allowed"},
        // As a signing service does: its signature locks only its own field; then it fills a
        // read-only field (value, appearance rewritten in place, font) and adds the font to
        // the default resources, both objects of their own.
        Row{"form_filled_after_an_approval_signature",
            [](const TempDir& dir) {
              // The signature's lock names its own field, so filling "Ime" is permitted although
              // that field is read-only and the update touches four objects.
              PdfBuilder pdf = signed_form(field_lock("Potpis1"));
              pdf.add_update(filled_name(pdf));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"form_filled_after_certification_p1",
            [](const TempDir& dir) {
              // The same filling as in the row above, but under a certification that allows no
              // change, and the explanation must speak of form fields.
              PdfBuilder pdf = signed_form(certification(1));
              pdf.add_update(filled_name(pdf));
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = change_named("polja obrasca");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        // The catalog (written first) also changes its page layout: the locked field is named.
        Row{"locked_field_changed_beside_a_version_raise",
            [](const TempDir& dir) {
              PdfBuilder pdf = signed_form(field_lock("Ime"));
              auto objects = filled_name(pdf);
              // Put at the front so that the catalog is the first object of the update. A check
              // that stopped at the first difference would name the layout and not the locked
              // field, which is what the reader needs to know.
              objects.insert(objects.begin(),
                             {1, pdf.catalog("/Version/2.0/PageLayout/TwoColumnLeft")});
              pdf.add_update(objects);
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = change_named("promijenjena vrijednost zaključanog polja „Ime“");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"content_changed_beside_form_filling",
            [](const TempDir& dir) {
              PdfBuilder pdf = signed_form("");
              auto objects = filled_name(pdf);
              // The filling of the form is allowed and hides nothing: the changed page content in
              // the same update must still be found and named with its page.
              objects.push_back({4, stream_object("BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET")});
              pdf.add_update(objects);
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"comment_added_after_an_approval_signature",
            [](const TempDir& dir) {
              Made made = comment_after(dir, "");
              // The explanation must say that a comment was added and on which page, not merely
              // that page 1 changed.
              made.also = change_named("dodat komentar na stranici 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"comment_added_after_certification_p3",
            [](const TempDir& dir) { return comment_after(dir, certification(3)); },
            "TOTAL-PASSED", "", "allowed"},
        Row{"page_added_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const int page = pdf.reserve_object();
              // Both /Kids and /Count are updated, so the page tree is consistent and the new page
              // would really be shown. It reuses the content of the signed page, so no new text is
              // involved, just the page itself.
              pdf.add_update(
                  {{page, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
                          "/Resources<<>>>>"},
                   {2, "<</Type/Pages/Kids[3 0 R " + ref(page) + "]/Count 2>>"}});
              Made made = own(dir, pdf);
              made.also = change_named("dodata je stranica");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"overlay_appended_to_the_page_contents",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const int overlay = pdf.reserve_object();
              // The signed content stays first in the array and unchanged; the second stream is
              // drawn over it. So it is the list of contents that has to be compared, not each
              // signed stream by itself.
              pdf.add_update({{overlay, stream_object("BT /F1 40 Tf 72 500 Td (PONISTENO) Tj ET")},
                              {3, pdf.page("[4 0 R " + ref(overlay) + "]")}});
              Made made = own(dir, pdf);
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        // Changes that are not changes: the same text in another encoding, the same content
        // compressed anew. What differs once decoded, or is too large to decode, still does.
        Row{"language_re_encoded_as_utf16_after_certification_p1",
            [](const TempDir& dir) {
              // The same word as a literal string and as UTF-16 in hexadecimal. Every byte differs
              // and the text does not, so even P 1 is not violated.
              return language_rewritten(dir, "(Crnogorski)", pdf_utf16_hex(u"Crnogorski"));
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"language_changed_in_utf16_after_certification_p1",
            [](const TempDir& dir) {
              // Differs from the row above in the last letter only, which shows that the text is
              // really decoded and compared and not just waved through.
              return language_rewritten(dir, "(Crnogorski)", pdf_utf16_hex(u"Crnogorsky"));
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"page_content_compressed_after_signing",
            [](const TempDir& dir) {
              // Signed uncompressed and later stored with Flate. Once decoded, both streams are
              // identical.
              return content_rewritten(dir, stream_object(long_page_text()),
                                       flate_stream_object(long_page_text(), 6));
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"page_content_compressed_at_another_level_after_signing",
            [](const TempDir& dir) {
              const std::string before = flate_stream_object(long_page_text(), 1);
              const std::string after = flate_stream_object(long_page_text(), 9);
              // If both levels gave the same bytes, the row would pass without any decoding, so
              // that is ruled out first.
              require(before != after, "the levels compress alike");
              return content_rewritten(dir, before, after);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"page_content_compressed_with_one_byte_changed",
            [](const TempDir& dir) {
              // One letter differs after decoding, and that must be noticed although the stored
              // bytes are bound to differ anyway.
              Made made = content_rewritten(dir, stream_object(long_page_text()),
                                            flate_stream_object(long_page_text('x'), 6));
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        // Decoded, the content is larger than the comparison reads: taken as changed.
        Row{"page_content_too_large_to_decode_compressed_anew",
            [](const TempDir& dir) {
              // The filler is one long comment line of 64 MiB and one byte, which draws nothing
              // and compresses to very little. The file stays small while the decoded content
              // exceeds the limit.
              const std::string text =
                  long_page_text() + "%" + std::string((64u << 20) + 1, 'a') + "\n";
              const std::string before = flate_stream_object(text, 1);
              const std::string after = flate_stream_object(text, 9);
              require(before != after, "the levels compress alike");
              // The decoded contents are in fact equal, but that cannot be established within the
              // limit. The doubtful case is decided against the signature, never in its favour.
              Made made = content_rewritten(dir, before, after);
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        // The catalog re-pointed to a copy of the page tree whose page points back at it: equal
        // values through a cycle of new objects.
        Row{"page_tree_re_pointed_to_an_equal_copy",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const int pages = pdf.reserve_object();
              const int page = pdf.reserve_object();
              std::string copy = pdf.page();
              // The two replaced texts are 13 and 12 characters long. The page's /Parent must
              // point at the new tree, so that the copy is complete and contains the same loop as
              // the original.
              copy.replace(copy.find("/Parent 2 0 R"), 13, "/Parent " + ref(pages));
              std::string catalog = pdf.catalog();
              catalog.replace(catalog.find("/Pages 2 0 R"), 12, "/Pages " + ref(pages));
              pdf.add_update({{pages, "<</Type/Pages/Kids[" + ref(page) + "]/Count 1>>"},
                              {page, copy},
                              {1, catalog}});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        // The signed page names a second content stream that the file does not hold yet; a
        // later update puts an overlay there without touching the page.
        Row{"overlay_in_an_object_the_signed_page_named_before_it_existed",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              const int overlay = pdf.reserve_object();
              // A reference to an object that does not exist counts as null in PDF, so the signed
              // page shows the first stream alone. The missing object was nevertheless named, and
              // supplying it later changes what the page shows.
              pdf.keep_page_contents("[4 0 R " + ref(overlay) + "]");
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              pdf.add_update(
                  {{overlay, stream_object("BT /F1 40 Tf 72 500 Td (PONISTENO) Tj ET")}});
              Made made = own(dir, pdf);
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        // The same, the reference written with leading zeros and a comment before its
        // generation, as a reader still takes it.
        Row{"overlay_named_before_it_existed_in_an_unusual_spelling",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              const int overlay = pdf.reserve_object();
              // Spelled this way, the reference is not found by a plain text search for the object
              // number followed by "0 R". It has to be read as a PDF reader does, skipping the
              // zeros and the comment.
              pdf.keep_page_contents("[4 0 R 000" + std::to_string(overlay) + " % later\n0 R]");
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              pdf.add_update(
                  {{overlay, stream_object("BT /F1 40 Tf 72 500 Td (PONISTENO) Tj ET")}});
              Made made = own(dir, pdf);
              made.also = change_named("izmijenjen je sadržaj stranice 1");
              return made;
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
