#include "engine/cms/sha256.h"

#include "pades_core/errors.h"

namespace pades_core::engine {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  ossl::check<PdfSigningError>(ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr),
                               "SHA-256");
}

void Sha256::update(std::span<const unsigned char> data) {
  ossl::check<PdfSigningError>(EVP_DigestUpdate(ctx_.get(), data.data(), data.size()), "SHA-256");
}

void Sha256::update(std::string_view data) {
  update(std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

Sha256 Sha256::copy() const {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  ossl::check<PdfSigningError>(ctx && EVP_MD_CTX_copy_ex(ctx.get(), ctx_.get()), "SHA-256");
  return Sha256(std::move(ctx));
}

Bytes Sha256::finish() {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  ossl::check<PdfSigningError>(EVP_DigestFinal_ex(ctx_.get(), out.data(), &len), "SHA-256");
  out.resize(len);
  return out;
}

Bytes Sha256::of(std::span<const unsigned char> data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

}  // namespace pades_core::engine
