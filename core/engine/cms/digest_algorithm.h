// The digest algorithm a CMS names (a SignerInfo's digestAlgorithm, a time-stamp's imprint):
// the SHA-1, SHA-2 and SHA-3 families by their OpenSSL names, and SHAKE with the output length
// the CMS gives it (id-shake256: 512 bits, id-shake128: 256 bits, id-shake*-len: its parameter).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/base/ossl.h"

namespace pades_core::engine {

struct DigestAlgorithm {
  const EVP_MD* md = nullptr;
  std::size_t length = 0;  // output bytes
};

// Absent when the algorithm is unknown or its parameters are not acceptable.
std::optional<DigestAlgorithm> digest_algorithm(const X509_ALGOR* algorithm);

// A digest over data that arrives in pieces. Throws PdfSigningError when OpenSSL fails.
class Digester {
 public:
  explicit Digester(const DigestAlgorithm& algorithm);
  void update(std::string_view data);
  Bytes finish();
  // A digester that continues from this one's state: data hashed once may end in several
  // digests (signatures whose signed bytes share a beginning).
  Digester fork() const;

  static Bytes of(const DigestAlgorithm& algorithm, const unsigned char* data, std::size_t size);

 private:
  DigestAlgorithm algorithm_;
  EvpMdCtxPtr ctx_;
};

}  // namespace pades_core::engine
