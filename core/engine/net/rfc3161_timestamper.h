// The time-stamper that asks an RFC 3161 time-stamp authority over HTTP(S).
#pragma once

#include <string>

#include "engine/net/http_client.h"
#include "engine/net/timestamper.h"

namespace pades_core::engine {

class Rfc3161Timestamper : public Timestamper {
 public:
  explicit Rfc3161Timestamper(std::string url, HttpLimits limits = {});
  // Sends a request (SHA-256 imprint, random nonce, certReq) and checks the reply: granted
  // status, nonce, imprint, and the token's own signature against the certificate it carries.
  // Throws TimestampError.
  Bytes timestamp_token(std::span<const unsigned char> digest) override;
  size_t max_token_size() const override;
  const std::string& url() const { return url_; }

 private:
  std::string url_;
  HttpLimits limits_;
};

}  // namespace pades_core::engine
