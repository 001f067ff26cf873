#include "engine/keys/pkcs11_signer.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/sha.h>

#include <algorithm>

#include "engine/base/hex.h"
#include "engine/base/x509_reader.h"
#include "engine/keys/key_match.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, ossl::Free<ECDSA_SIG_free>>;

std::string describe(const ObjectSelector& selector) {
  if (selector.id) return "CKA_ID " + hex_encode(*selector.id);
  if (selector.label) return "CKA_LABEL '" + *selector.label + "'";
  return "no CKA_ID or CKA_LABEL given";
}

X509Ptr read_certificate(pkcs11::Session& session, CK_OBJECT_HANDLE object) {
  try {
    return parse_certificate_der(session.attribute(object, CKA_VALUE));
  } catch (const Pkcs11Error&) {
    return nullptr;
  }
}

std::optional<pkcs11::Bytes> read_id(pkcs11::Session& session, CK_OBJECT_HANDLE object) {
  try {
    return session.attribute(object, CKA_ID);
  } catch (const Pkcs11Error&) {
    return std::nullopt;
  }
}

// The certificate object: the one selected, or with no selection the first certificate that
// has a private key of the same CKA_ID (private keys are visible only after login), else the
// first certificate.
CK_OBJECT_HANDLE find_certificate(pkcs11::Session& session, const ObjectSelector& selector) {
  const auto found = session.find_objects(CKO_CERTIFICATE, selector.id, selector.label);
  if (found.empty()) throw Pkcs11Error("could not find certificate (" + describe(selector) + ")");
  if (selector.id || selector.label) return found.front();
  for (CK_OBJECT_HANDLE object : found) {
    const auto id = read_id(session, object);
    if (id && !session.find_objects(CKO_PRIVATE_KEY, id).empty()) return object;
  }
  return found.front();
}

// The token's other certificates that belong in the chain: the signer's issuers, then any
// other CA certificate. Another end-entity certificate on the token (an identity certificate
// beside the signing one) is left out.
std::vector<X509Ptr> token_chain(pkcs11::Session& session, X509* signer,
                                 CK_OBJECT_HANDLE signer_object) {
  std::vector<X509Ptr> others;
  for (CK_OBJECT_HANDLE object : session.find_objects(CKO_CERTIFICATE)) {
    if (object == signer_object) continue;
    if (X509Ptr cert = read_certificate(session, object); cert && X509_cmp(cert.get(), signer))
      others.push_back(std::move(cert));
  }
  std::vector<X509Ptr> chain;
  X509* current = signer;
  while (X509_check_issued(current, current) != X509_V_OK) {
    auto issuer = std::find_if(others.begin(), others.end(), [&](const X509Ptr& c) {
      return c && X509_check_issued(c.get(), current) == X509_V_OK;
    });
    if (issuer == others.end()) break;
    chain.push_back(std::move(*issuer));
    current = chain.back().get();
  }
  for (auto& cert : others)
    if (cert && X509_check_ca(cert.get()) > 0) chain.push_back(std::move(cert));
  return chain;
}

CK_MECHANISM_TYPE choose_mechanism(pkcs11::Session& session, KeyType type) {
  std::vector<CK_MECHANISM_TYPE> offered;
  try {
    offered = session.mechanisms();
  } catch (const Pkcs11Error&) {
    // A module that cannot list its mechanisms gets the raw ones every token has.
    return type == KeyType::Rsa ? CKM_RSA_PKCS : CKM_ECDSA;
  }
  const auto has = [&](CK_MECHANISM_TYPE m) {
    return std::find(offered.begin(), offered.end(), m) != offered.end();
  };
  const CK_MECHANISM_TYPE hashing = type == KeyType::Rsa ? CKM_SHA256_RSA_PKCS : CKM_ECDSA_SHA256;
  const CK_MECHANISM_TYPE raw = type == KeyType::Rsa ? CKM_RSA_PKCS : CKM_ECDSA;
  if (has(hashing)) return hashing;
  if (has(raw)) return raw;
  throw Pkcs11Error(std::string("C_GetMechanismList: CKR_MECHANISM_INVALID (the token offers ") +
                    (type == KeyType::Rsa ? "neither CKM_SHA256_RSA_PKCS nor CKM_RSA_PKCS)"
                                          : "neither CKM_ECDSA_SHA256 nor CKM_ECDSA)"));
}

Bytes sha256(std::span<const unsigned char> data) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

// DigestInfo for SHA-256 as CKM_RSA_PKCS expects it in front of the digest.
Bytes sha256_digest_info(std::span<const unsigned char> data) {
  static constexpr unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                             0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                             0x01, 0x05, 0x00, 0x04, 0x20};
  Bytes out(std::begin(prefix), std::end(prefix));
  const Bytes digest = sha256(data);
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

// PKCS#11 returns ECDSA signatures as r||s; CMS wants Ecdsa-Sig-Value in DER.
Bytes ecdsa_raw_to_der(const Bytes& raw) {
  if (raw.empty() || raw.size() % 2 != 0)
    throw Pkcs11Error("C_Sign: CKR_FUNCTION_FAILED (ECDSA signature of odd length)");
  const int half = static_cast<int>(raw.size() / 2);
  BignumPtr r(BN_bin2bn(raw.data(), half, nullptr));
  BignumPtr s(BN_bin2bn(raw.data() + half, half, nullptr));
  EcdsaSigPtr sig(ECDSA_SIG_new());
  if (!r || !s || !sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get()))
    throw Pkcs11Error("C_Sign: CKR_HOST_MEMORY (ECDSA signature)");
  r.release();
  s.release();
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) throw Pkcs11Error("C_Sign: CKR_HOST_MEMORY (ECDSA signature)");
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

Pkcs11Signer::Pkcs11Signer(pkcs11::Session& session, const ObjectSelector& cert,
                           const ObjectSelector& key)
    : session_(session) {
  const CK_OBJECT_HANDLE cert_object = find_certificate(session, cert);
  cert_ = read_certificate(session, cert_object);
  if (!cert_)
    throw Pkcs11Error("could not read certificate (" + describe(cert) +
                      "): its CKA_VALUE is not an X.509 certificate");

  ObjectSelector key_selector = key;
  if (!key_selector.id && !key_selector.label) key_selector.id = read_id(session, cert_object);
  const auto keys = key_selector.id || key_selector.label
                        ? session.find_objects(CKO_PRIVATE_KEY, key_selector.id, key_selector.label)
                        : std::vector<CK_OBJECT_HANDLE>{};
  if (keys.empty())
    throw Pkcs11Error("could not find private key (" + describe(key_selector) + ")");
  key_ = keys.front();

  const CK_ULONG type = session.attribute_ulong(key_, CKA_KEY_TYPE);
  if (type == CKK_RSA)
    key_type_ = KeyType::Rsa;
  else if (type == CKK_EC)
    key_type_ = KeyType::Ec;
  else
    throw Pkcs11Error("private key (" + describe(key_selector) +
                      ") is neither RSA nor EC: could not sign with it");
  if (token_key_matches(session, key_, type, cert_.get()) == KeyMatch::Different)
    throw Pkcs11Error("Privatni ključ na tokenu (" + describe(key_selector) +
                      ") ne odgovara izabranom certifikatu (" + describe(cert) +
                      "): njegov javni dio nije javni ključ certifikata, pa potpis ne bi bio "
                      "valjan. Ništa nije potpisano.");
  always_authenticate_ = session.attribute_bool(key_, CKA_ALWAYS_AUTHENTICATE, false);
  mechanism_ = choose_mechanism(session, key_type_);
  chain_ = token_chain(session, cert_.get(), cert_object);
}

std::vector<unsigned char> Pkcs11Signer::sign_sha256(std::span<const unsigned char> data) {
  // Without a source of its own, the key's signature PIN is asked for as cancelled.
  const pkcs11::SignaturePinSource cancelled = [] { return std::optional<std::string>(); };
  const pkcs11::SignaturePinSource* pin =
      always_authenticate_ ? (signature_pin_ ? &signature_pin_ : &cancelled) : nullptr;
  switch (mechanism_) {
    case CKM_SHA256_RSA_PKCS:
      return session_.sign(mechanism_, key_, data, pin);
    case CKM_RSA_PKCS:
      return session_.sign(mechanism_, key_, sha256_digest_info(data), pin);
    case CKM_ECDSA_SHA256:
      return ecdsa_raw_to_der(session_.sign(mechanism_, key_, data, pin));
    default:
      return ecdsa_raw_to_der(session_.sign(mechanism_, key_, sha256(data), pin));
  }
}

size_t Pkcs11Signer::max_signature_size() const {
  // For EC keys OpenSSL gives the largest DER-encoded signature.
  const EVP_PKEY* key = X509_get0_pubkey(cert_.get());
  const int size = key ? EVP_PKEY_get_size(key) : 0;
  return size > 0 ? static_cast<size_t>(size) : 1024;
}

}  // namespace pades_core::engine
