// Incremental SHA-256 over data that arrives in pieces.
#pragma once

#include <span>
#include <string_view>

#include "engine/base/ossl.h"

namespace pades_core::engine {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const unsigned char> data);
  void update(std::string_view data);
  // The digest (32 bytes); the object is spent afterwards.
  Bytes finish();

  static Bytes of(std::span<const unsigned char> data);

 private:
  EvpMdCtxPtr ctx_;
};

}  // namespace pades_core::engine
