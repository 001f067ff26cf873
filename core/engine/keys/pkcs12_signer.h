// The signer for a key in a PKCS#12 file (.p12/.pfx), through OpenSSL 3 with the legacy
// provider loaded too, so files encrypted with RC2 or 3DES open.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/keys/signer.h"

namespace pades_core::engine {

class Pkcs12Signer : public Signer {
 public:
  // Loads the file with `password` (UTF-8; absent means none). Returns null when the password
  // does not open the file. Throws Pkcs12Error, with "PKCS#12" in its text, when the file
  // cannot be read or parsed or holds no RSA/EC key with its certificate. Never puts the
  // password into a message.
  static std::unique_ptr<Pkcs12Signer> load(const std::string& path,
                                            const std::optional<std::string>& password);

  X509* certificate() const override { return cert_.get(); }
  const std::vector<X509Ptr>& chain() const override { return chain_; }
  KeyType key_type() const override { return key_type_; }
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override;
  size_t max_signature_size() const override;

 private:
  Pkcs12Signer(EvpPkeyPtr key, X509Ptr cert, std::vector<X509Ptr> chain, KeyType key_type);

  EvpPkeyPtr key_;
  X509Ptr cert_;
  std::vector<X509Ptr> chain_;
  KeyType key_type_;
};

}  // namespace pades_core::engine
