// A key that is still being built: its building runs on a second thread from the start, and
// the first question put to the key waits for it. A key from a PKCS#12 file (nothing to ask
// the user, no session to hold) is read this way while the document is read.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <optional>

#include "engine/keys/signer.h"
#include "pades_core/records.h"
#include "src/signer_factory.h"

namespace pades_core {

class DeferredSigner final : public engine::Signer {
 public:
  // Starts `build(cert)`; both must outlive this object.
  DeferredSigner(const std::function<BuiltSigner(const CertConfig&)>& build,
                 const CertConfig& cert);
  // Waits for the building, then closes what it built. Never throws.
  ~DeferredSigner() override;
  DeferredSigner(const DeferredSigner&) = delete;
  DeferredSigner& operator=(const DeferredSigner&) = delete;

  // Each waits for the key; a failure to build it (a wrong password, say) is thrown here.
  X509* certificate() const override;
  const std::vector<engine::X509Ptr>& chain() const override;
  engine::KeyType key_type() const override;
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override;
  size_t max_signature_size() const override;

 private:
  engine::Signer& key() const;

  mutable std::future<BuiltSigner> pending_;
  mutable std::optional<BuiltSigner> built_;
  mutable std::exception_ptr failure_;  // the building's, thrown again at every question
};

}  // namespace pades_core
