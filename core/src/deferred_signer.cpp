#include "src/deferred_signer.h"

#include "pades_core/errors.h"

namespace pades_core {

DeferredSigner::DeferredSigner(const std::function<BuiltSigner(const CertConfig&)>& build,
                               const CertConfig& cert)
    : pending_(std::async(std::launch::async, [&build, &cert] { return build(cert); })) {}

DeferredSigner::~DeferredSigner() {
  try {
    if (pending_.valid()) built_ = pending_.get();
  } catch (...) {
    // A key that could not be built has nothing to close.
  }
  if (built_) close_signer(*built_);
}

engine::Signer& DeferredSigner::key() const {
  if (!built_) {
    if (failure_) std::rethrow_exception(failure_);
    try {
      built_ = pending_.get();
    } catch (const Error&) {
      failure_ = std::current_exception();
    } catch (const std::exception& e) {
      // Thrown as the core's own error, so that no rule for the document's reading failures
      // (asked where the key is first needed) takes it for one.
      failure_ = std::make_exception_ptr(Error(e.what()));
    }
    if (failure_) std::rethrow_exception(failure_);
  }
  return *built_->signer;
}

X509* DeferredSigner::certificate() const { return key().certificate(); }

const std::vector<engine::X509Ptr>& DeferredSigner::chain() const { return key().chain(); }

engine::KeyType DeferredSigner::key_type() const { return key().key_type(); }

std::vector<unsigned char> DeferredSigner::sign_sha256(std::span<const unsigned char> data) {
  return key().sign_sha256(data);
}

size_t DeferredSigner::max_signature_size() const { return key().max_signature_size(); }

}  // namespace pades_core
