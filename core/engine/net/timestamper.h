// The time-stamp authority seen from the engine: given a SHA-256 digest, an RFC 3161
// TimeStampToken over it. The signature time-stamp (B-T) stamps the digest of the CMS
// signature value; a document time-stamp (B-LTA) stamps the digest of its byte ranges.
#pragma once

#include <span>

#include "engine/base/ossl.h"

namespace pades_core::engine {

class Timestamper {
 public:
  virtual ~Timestamper() = default;
  // The DER TimeStampToken (a CMS ContentInfo) whose messageImprint is SHA-256 `digest`,
  // checked (status, nonce, imprint) before it is returned. Throws TimestampError.
  virtual Bytes timestamp_token(std::span<const unsigned char> digest) = 0;
  // An upper bound of a token's size in bytes, for reserving /Contents before the request.
  virtual size_t max_token_size() const = 0;
};

}  // namespace pades_core::engine
