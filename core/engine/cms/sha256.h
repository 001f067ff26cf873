// Incremental SHA-256 over data that arrives in pieces.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "engine/base/ossl.h"

namespace pades_core::engine {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const unsigned char> data);
  void update(std::string_view data);
  // A second hash that goes on from the same state.
  Sha256 copy() const;
  // The digest (32 bytes); the object is spent afterwards.
  Bytes finish();

  static Bytes of(std::span<const unsigned char> data);

 private:
  explicit Sha256(EvpMdCtxPtr ctx) : ctx_(std::move(ctx)) {}
  EvpMdCtxPtr ctx_;
};

}  // namespace pades_core::engine
