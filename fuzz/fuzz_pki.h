// The throw-away PKI of the fuzz targets for server replies and key files: a CA, a signer whose
// certificate names an OCSP responder and a CRL distribution point (never contacted: the
// targets answer from memory), a delegated OCSP responder and a TSA. The keys come from fixed
// labels, so the seed maker and every fuzz process hold the same keys and a seed's signature
// verifies in each of them; the certificates are remade per process with the same names,
// serials and keys.
#pragma once

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/inspection_pki.h"
#include "engine/keys/signer.h"

namespace fuzz_support {

using namespace inspection_test;
using pades_core::engine::TsReqPtr;

inline constexpr const char* kOcspUrl = "http://127.0.0.1:9/ocsp";
inline constexpr const char* kCrlUrl = "http://127.0.0.1:9/crl";

// A P-256 key whose private scalar is the SHA-256 of `label`.
inline EvpPkeyPtr fixed_key(const std::string& label) {
  const Bytes scalar = sha256(label.data(), label.size());
  std::unique_ptr<EC_GROUP, void (*)(EC_GROUP*)> group(
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), EC_GROUP_free);
  pades_core::engine::BignumPtr priv(BN_bin2bn(scalar.data(), 32, nullptr));
  std::unique_ptr<EC_POINT, void (*)(EC_POINT*)> pub(EC_POINT_new(group.get()), EC_POINT_free);
  unsigned char pub_bytes[65];
  require(group && priv && pub &&
              EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr) == 1 &&
              EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, pub_bytes,
                                 sizeof pub_bytes, nullptr) == sizeof pub_bytes,
          "fixed key point");
  std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD*)> build(OSSL_PARAM_BLD_new(),
                                                                   OSSL_PARAM_BLD_free);
  require(build &&
              OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                              0) == 1 &&
              OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub_bytes,
                                               sizeof pub_bytes) == 1,
          "fixed key parameters");
  std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM*)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                            OSSL_PARAM_free);
  pades_core::engine::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  require(params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
              EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) == 1,
          "fixed key");
  return EvpPkeyPtr(key);
}

inline Identity fixed_identity(const std::string& label, const CertSpec& spec,
                               EVP_PKEY* issuer_key = nullptr) {
  Identity id;
  id.key = fixed_key(label);
  id.cert = make_cert(spec, id.key.get(), issuer_key ? issuer_key : id.key.get());
  return id;
}

// Adds extensions (NID, OpenSSL configuration text) to a certificate and signs it again.
inline void add_extensions(X509* cert, EVP_PKEY* issuer_key,
                           const std::vector<std::pair<int, const char*>>& extensions) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
    X509_EXTENSION_free(ext);
  }
  require(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "X509_sign");
}

struct FuzzPki {
  Identity ca;
  Identity signer;     // AIA OCSP kOcspUrl, CRL distribution point kCrlUrl
  Identity responder;  // delegated OCSP signer of the CA, with id-pkix-ocsp-nocheck
  Identity tsa;
};

inline const FuzzPki& fuzz_pki() {
  static const FuzzPki shared = [] {
    FuzzPki p;
    const Attributes ca_name = {{"CN", "Fuzz CA"}, {"O", "Velmora fuzz"}, {"C", "ME"}};
    p.ca = fixed_identity("velmora fuzz CA",
                          CertSpec().with_subject(ca_name).with_serial({0x10}).as_ca());
    p.signer = fixed_identity("velmora fuzz signer",
                              CertSpec()
                                  .with_subject({{"CN", "Fuzz Potpisnik"}})
                                  .with_issuer(ca_name)
                                  .with_serial({0x11}),
                              p.ca.key.get());
    add_extensions(p.signer.cert.get(), p.ca.key.get(),
                   {{NID_info_access, "OCSP;URI:http://127.0.0.1:9/ocsp"},
                    {NID_crl_distribution_points, "URI:http://127.0.0.1:9/crl"}});
    p.responder = fixed_identity(
        "velmora fuzz OCSP",
        CertSpec().with_subject({{"CN", "Fuzz OCSP"}}).with_issuer(ca_name).with_serial({0x12}),
        p.ca.key.get());
    add_extensions(
        p.responder.cert.get(), p.ca.key.get(),
        {{NID_ext_key_usage, "critical,OCSPSigning"}, {NID_id_pkix_OCSP_noCheck, "ignored"}});
    p.tsa = fixed_identity("velmora fuzz TSA",
                           CertSpec()
                               .with_subject({{"CN", "Fuzz TSA"}})
                               .with_issuer(ca_name)
                               .with_serial({0x13})
                               .as_tsa(),
                           p.ca.key.get());
    return p;
  }();
  return shared;
}

// The time-stamp request the reply target checks replies against: a fixed imprint and nonce.
inline TsReqPtr fixed_timestamp_request() {
  const std::string text = "velmora fuzz";
  const Bytes digest = sha256(text.data(), text.size());
  TsReqPtr req(TS_REQ_new());
  std::unique_ptr<TS_MSG_IMPRINT, void (*)(TS_MSG_IMPRINT*)> imprint(TS_MSG_IMPRINT_new(),
                                                                     TS_MSG_IMPRINT_free);
  std::unique_ptr<X509_ALGOR, void (*)(X509_ALGOR*)> algo(X509_ALGOR_new(), X509_ALGOR_free);
  const unsigned char nonce_bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  pades_core::engine::BignumPtr bn(BN_bin2bn(nonce_bytes, sizeof nonce_bytes, nullptr));
  pades_core::engine::Asn1IntegerPtr nonce(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  require(req && imprint && algo && nonce &&
              X509_ALGOR_set0(algo.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1 &&
              TS_MSG_IMPRINT_set_algo(imprint.get(), algo.get()) == 1 &&
              TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(digest.data()),
                                     static_cast<int>(digest.size())) == 1 &&
              TS_REQ_set_version(req.get(), 1) == 1 &&
              TS_REQ_set_msg_imprint(req.get(), imprint.get()) == 1 &&
              TS_REQ_set_nonce(req.get(), nonce.get()) == 1 &&
              TS_REQ_set_cert_req(req.get(), 1) == 1,
          "time-stamp request");
  return req;
}

// The input of the PKCS#12 target: one byte for the password (0xff: none, else its length
// modulo 64), the password, then the file.
inline std::string pkcs12_input(const std::optional<std::string>& password,
                                const std::string& file) {
  std::string out(1, password ? static_cast<char>(password->size() % 64) : '\xff');
  if (password) out += password->substr(0, 63);
  return out + file;
}

struct Pkcs12Input {
  std::optional<std::string> password;
  std::span<const uint8_t> file;
};

inline Pkcs12Input split_pkcs12_input(const uint8_t* data, size_t size) {
  if (size == 0) return {std::nullopt, {}};
  if (data[0] == 0xff) return {std::nullopt, {data + 1, size - 1}};
  const size_t length = std::min<size_t>(data[0] % 64, size - 1);
  return {std::string(reinterpret_cast<const char*>(data + 1), length),
          {data + 1 + length, size - 1 - length}};
}

// A signer over an in-memory key, for signing without a key file or token.
class KeySigner : public pades_core::engine::Signer {
 public:
  explicit KeySigner(const Identity& id)
      : key_(shared(id.key.get())), cert_(X509_dup(id.cert.get())) {}
  X509* certificate() const override { return cert_.get(); }
  const std::vector<X509Ptr>& chain() const override { return chain_; }
  pades_core::engine::KeyType key_type() const override { return pades_core::engine::KeyType::Ec; }
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override {
    pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t length = 0;
    require(ctx && EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
                EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) == 1,
            "EVP_DigestSign");
    std::vector<unsigned char> out(length);
    require(EVP_DigestSign(ctx.get(), out.data(), &length, data.data(), data.size()) == 1,
            "EVP_DigestSign");
    out.resize(length);
    return out;
  }
  size_t max_signature_size() const override {
    return static_cast<size_t>(EVP_PKEY_get_size(key_.get()));
  }

 private:
  static EvpPkeyPtr shared(EVP_PKEY* key) {
    require(EVP_PKEY_up_ref(key) == 1, "EVP_PKEY_up_ref");
    return EvpPkeyPtr(key);
  }

  EvpPkeyPtr key_;
  X509Ptr cert_;
  std::vector<X509Ptr> chain_;
};

}  // namespace fuzz_support
