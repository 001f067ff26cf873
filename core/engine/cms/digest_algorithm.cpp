#include "engine/cms/digest_algorithm.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstdint>
#include <cstring>

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// SHAKE with its length as a parameter in bits (id-shake128-len, id-shake256-len); OpenSSL
// 3.0 has no names for these two.
constexpr const char* kShake128Len = "2.16.840.1.101.3.4.2.17";
constexpr const char* kShake256Len = "2.16.840.1.101.3.4.2.18";
constexpr std::int64_t kMaxShakeBits = 1024;

bool is_oid(const ASN1_OBJECT* object, const char* text) {
  char buffer[64];
  const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
  return length > 0 && static_cast<std::size_t>(length) < sizeof buffer &&
         std::strcmp(buffer, text) == 0;
}

}  // namespace

std::optional<DigestAlgorithm> digest_algorithm(const X509_ALGOR* algorithm) {
  if (!algorithm) return std::nullopt;
  const ASN1_OBJECT* object = nullptr;
  int parameter_type = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&object, &parameter_type, &parameter, algorithm);
  if (!object) return std::nullopt;
  const bool shake128_len = is_oid(object, kShake128Len);
  if (shake128_len || is_oid(object, kShake256Len)) {
    std::int64_t bits = 0;
    if (parameter_type != V_ASN1_INTEGER ||
        ASN1_INTEGER_get_int64(&bits, static_cast<const ASN1_INTEGER*>(parameter)) != 1 ||
        bits <= 0 || bits > kMaxShakeBits || bits % 8 != 0) {
      ERR_clear_error();
      return std::nullopt;
    }
    return DigestAlgorithm{shake128_len ? EVP_shake128() : EVP_shake256(),
                           static_cast<std::size_t>(bits / 8)};
  }
  const EVP_MD* md = EVP_get_digestbyobj(object);
  if (!md) return std::nullopt;
  switch (EVP_MD_get_type(md)) {
    case NID_shake128:
      return DigestAlgorithm{md, 32};
    case NID_shake256:
      return DigestAlgorithm{md, 64};
    default:
      return DigestAlgorithm{md, static_cast<std::size_t>(EVP_MD_get_size(md))};
  }
}

Digester::Digester(const DigestAlgorithm& algorithm)
    : algorithm_(algorithm), ctx_(EVP_MD_CTX_new()) {
  ossl::check<PdfSigningError>(ctx_ ? EVP_DigestInit_ex(ctx_.get(), algorithm.md, nullptr) : 0,
                               "EVP_DigestInit_ex");
}

void Digester::update(std::string_view data) {
  ossl::check<PdfSigningError>(EVP_DigestUpdate(ctx_.get(), data.data(), data.size()),
                               "EVP_DigestUpdate");
}

Digester Digester::fork() const {
  Digester out(algorithm_);
  ossl::check<PdfSigningError>(EVP_MD_CTX_copy_ex(out.ctx_.get(), ctx_.get()),
                               "EVP_MD_CTX_copy_ex");
  return out;
}

Bytes Digester::finish() {
  if (EVP_MD_get_flags(algorithm_.md) & EVP_MD_FLAG_XOF) {
    Bytes out(algorithm_.length);
    ossl::check<PdfSigningError>(EVP_DigestFinalXOF(ctx_.get(), out.data(), out.size()),
                                 "EVP_DigestFinalXOF");
    return out;
  }
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  ossl::check<PdfSigningError>(EVP_DigestFinal_ex(ctx_.get(), out.data(), &length),
                               "EVP_DigestFinal_ex");
  out.resize(length);
  return out;
}

Bytes Digester::of(const DigestAlgorithm& algorithm, const unsigned char* data, std::size_t size) {
  Digester digester(algorithm);
  digester.update(std::string_view(reinterpret_cast<const char*>(data), size));
  return digester.finish();
}

}  // namespace pades_core::engine
