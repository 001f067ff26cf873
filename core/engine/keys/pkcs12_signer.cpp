#include "engine/keys/pkcs12_signer.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Older files use RC2 or 3DES; OpenSSL 3 decrypts RC2 only with the legacy provider, and
// loading any provider explicitly needs the default one loaded too.
OSSL_PROVIDER* legacy_provider = nullptr;
OSSL_PROVIDER* default_provider = nullptr;

void load_providers() {
  static std::once_flag once;
  std::call_once(once, [] {
    legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    default_provider = OSSL_PROVIDER_load(nullptr, "default");
    // Registered after OpenSSL's own exit handler, so this runs before OpenSSL cleans up.
    std::atexit([] {
      if (legacy_provider) OSSL_PROVIDER_unload(legacy_provider);
      if (default_provider) OSSL_PROVIDER_unload(default_provider);
    });
  });
}

// A PKCS#12 file holds a key and a few certificates: some kilobytes.
constexpr std::uint64_t kMaxPkcs12File = 16u << 20;

Bytes read_key_file(const std::string& path) {
  const std::optional<std::string> read = read_whole_file(path, kMaxPkcs12File);
  if (!read) throw Pkcs12Error("cannot read PKCS#12 file '" + path + "'");
  return Bytes(read->begin(), read->end());
}

// The password that opens the file, or absent when none does. OpenSSL writes "no password"
// either as a missing or as an empty password, so both are tried for an absent one.
std::optional<const char*> opening_password(PKCS12* p12,
                                            const std::optional<std::string>& password) {
  if (!PKCS12_mac_present(p12)) return password ? password->c_str() : nullptr;
  if (password) {
    if (PKCS12_verify_mac(p12, password->c_str(), static_cast<int>(password->size())))
      return password->c_str();
    return std::nullopt;
  }
  if (PKCS12_verify_mac(p12, nullptr, 0)) return nullptr;
  if (PKCS12_verify_mac(p12, "", 0)) return "";
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Pkcs12Signer> Pkcs12Signer::load(const std::string& path,
                                                 const std::optional<std::string>& password) {
  const Bytes bytes = read_key_file(path);
  const unsigned char* p = bytes.data();
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) {
    ERR_clear_error();
    throw Pkcs12Error("'" + path + "' is not a PKCS#12 file");
  }
  const auto pass = opening_password(p12.get(), password);
  if (!pass) {
    ERR_clear_error();
    return nullptr;
  }

  EvpPkeyPtr key;
  X509Ptr cert;
  X509StackPtr ca;
  auto parse = [&] {
    EVP_PKEY* raw_key = nullptr;
    X509* raw_cert = nullptr;
    STACK_OF(X509)* raw_ca = nullptr;
    const int parsed = PKCS12_parse(p12.get(), *pass, &raw_key, &raw_cert, &raw_ca);
    key.reset(raw_key);
    cert.reset(raw_cert);
    ca.reset(raw_ca);
    return parsed == 1;
  };
  // The legacy provider is loaded only for the older files that need it: loading it costs more
  // than reading a current file.
  bool ok = parse();
  if (!ok) {
    ERR_clear_error();
    load_providers();
    ok = parse();
  }
  if (!ok) {
    const std::string detail = ossl::drain_errors();
    throw Pkcs12Error("cannot read PKCS#12 file '" + path + "'" +
                      (detail.empty() ? "" : ": " + detail));
  }
  if (!key || !cert)
    throw Pkcs12Error("PKCS#12 file '" + path + "' holds no private key with its certificate");

  KeyType type;
  switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA:
      type = KeyType::Rsa;
      break;
    case EVP_PKEY_EC:
      type = KeyType::Ec;
      break;
    default:
      throw Pkcs12Error("PKCS#12 file '" + path + "' holds a key that is neither RSA nor EC");
  }

  std::vector<X509Ptr> chain;
  for (int i = 0; ca && i < sk_X509_num(ca.get()); ++i) {
    X509* other = sk_X509_value(ca.get(), i);
    if (X509_cmp(other, cert.get()) != 0) chain.push_back(up_ref(other));
  }
  return std::unique_ptr<Pkcs12Signer>(
      new Pkcs12Signer(std::move(key), std::move(cert), std::move(chain), type));
}

Pkcs12Signer::Pkcs12Signer(EvpPkeyPtr key, X509Ptr cert, std::vector<X509Ptr> chain,
                           KeyType key_type)
    : key_(std::move(key)), cert_(std::move(cert)), chain_(std::move(chain)), key_type_(key_type) {}

std::vector<unsigned char> Pkcs12Signer::sign_sha256(std::span<const unsigned char> data) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) throw Pkcs12Error("PKCS#12 signing: out of memory");
  ossl::check<Pkcs12Error>(
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()),
      "PKCS#12 signing: EVP_DigestSignInit");
  size_t size = 0;
  ossl::check<Pkcs12Error>(EVP_DigestSign(ctx.get(), nullptr, &size, data.data(), data.size()),
                           "PKCS#12 signing: EVP_DigestSign");
  std::vector<unsigned char> signature(size);
  ossl::check<Pkcs12Error>(
      EVP_DigestSign(ctx.get(), signature.data(), &size, data.data(), data.size()),
      "PKCS#12 signing: EVP_DigestSign");
  signature.resize(size);
  return signature;
}

size_t Pkcs12Signer::max_signature_size() const {
  // For EC keys this is the largest DER-encoded signature.
  return static_cast<size_t>(EVP_PKEY_get_size(key_.get()));
}

}  // namespace pades_core::engine
