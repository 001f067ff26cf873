// A signer shared by several signing threads: the key signs one request at a time (a token
// cannot do more, and its session must not be used by two threads at once), while everything
// around it (reading, hashing, writing the documents) runs in parallel.
#pragma once

#include <mutex>

#include "engine/keys/signer.h"

namespace pades_core::engine {

class SerializedSigner : public Signer {
 public:
  explicit SerializedSigner(Signer& key) : key_(key) {}
  X509* certificate() const override { return key_.certificate(); }
  const std::vector<X509Ptr>& chain() const override { return key_.chain(); }
  KeyType key_type() const override { return key_.key_type(); }
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override {
    std::lock_guard one_at_a_time(mutex_);
    return key_.sign_sha256(data);
  }
  size_t max_signature_size() const override { return key_.max_signature_size(); }

 private:
  Signer& key_;
  std::mutex mutex_;
};

}  // namespace pades_core::engine
