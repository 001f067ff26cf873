#include "engine/keys/key_match.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>

#include <exception>

namespace pades_core::engine {

namespace {

// The certificate's RSA modulus and exponent are compared as numbers: a token may give them
// with leading zero bytes.
KeyMatch same_rsa(pkcs11::Session& session, CK_OBJECT_HANDLE key, EVP_PKEY* pub) {
  BIGNUM* n_raw = nullptr;
  BIGNUM* e_raw = nullptr;
  EVP_PKEY_get_bn_param(pub, OSSL_PKEY_PARAM_RSA_N, &n_raw);
  EVP_PKEY_get_bn_param(pub, OSSL_PKEY_PARAM_RSA_E, &e_raw);
  BignumPtr n(n_raw), e(e_raw);
  if (!n || !e) return KeyMatch::Unknown;
  try {
    const pkcs11::Bytes modulus = session.attribute(key, CKA_MODULUS);
    const pkcs11::Bytes exponent = session.attribute(key, CKA_PUBLIC_EXPONENT);
    if (modulus.empty() || modulus.size() > 2048 || exponent.empty() || exponent.size() > 64)
      return KeyMatch::Unknown;
    BignumPtr token_n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    BignumPtr token_e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    if (!token_n || !token_e) return KeyMatch::Unknown;
    return BN_cmp(n.get(), token_n.get()) == 0 && BN_cmp(e.get(), token_e.get()) == 0
               ? KeyMatch::Same
               : KeyMatch::Different;
  } catch (const std::exception&) {
    return KeyMatch::Unknown;
  }
}

// A private EC key carries no point; its public key object (same CKA_ID) does, as a DER
// OCTET STRING or, with some modules, bare.
KeyMatch same_ec(pkcs11::Session& session, CK_OBJECT_HANDLE key, EVP_PKEY* pub) {
  unsigned char point[256];
  size_t point_len = 0;
  if (!EVP_PKEY_get_octet_string_param(pub, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                       &point_len) ||
      point_len == 0 || point_len > 127)
    return KeyMatch::Unknown;
  const pkcs11::Bytes bare(point, point + point_len);
  pkcs11::Bytes wrapped{0x04, static_cast<unsigned char>(point_len)};
  wrapped.insert(wrapped.end(), bare.begin(), bare.end());
  try {
    const pkcs11::Bytes id = session.attribute(key, CKA_ID);
    const auto publics = session.find_objects(CKO_PUBLIC_KEY, id);
    if (publics.empty()) return KeyMatch::Unknown;
    bool any_read = false;
    for (CK_OBJECT_HANDLE object : publics) {
      pkcs11::Bytes value;
      try {
        value = session.attribute(object, CKA_EC_POINT);
      } catch (const std::exception&) {
        continue;
      }
      any_read = true;
      if (value == wrapped || value == bare) return KeyMatch::Same;
    }
    return any_read ? KeyMatch::Different : KeyMatch::Unknown;
  } catch (const std::exception&) {
    return KeyMatch::Unknown;
  }
}

}  // namespace

KeyMatch token_key_matches(pkcs11::Session& session, CK_OBJECT_HANDLE key, CK_ULONG key_type,
                           X509* cert) {
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert) : nullptr;
  if (!pub) return KeyMatch::Unknown;
  const int cert_type = EVP_PKEY_get_base_id(pub);
  if (key_type == CKK_RSA)
    return cert_type == EVP_PKEY_RSA ? same_rsa(session, key, pub) : KeyMatch::Different;
  if (key_type == CKK_EC)
    return cert_type == EVP_PKEY_EC ? same_ec(session, key, pub) : KeyMatch::Different;
  return KeyMatch::Unknown;
}

bool signature_verifies(X509* cert, std::span<const unsigned char> data,
                        std::span<const unsigned char> signature) {
  EVP_PKEY* pub = cert ? X509_get0_pubkey(cert) : nullptr;
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!pub || !ctx) return false;
  const bool ok = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(),
                                   data.size()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace pades_core::engine
