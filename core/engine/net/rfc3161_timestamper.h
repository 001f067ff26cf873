// The time-stamper that asks an RFC 3161 time-stamp authority over HTTP(S).
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  // The size of a real token of this TSA plus room for the bytes by which tokens differ; the
  // first call asks the TSA once (so a TSA that fails, fails before the key signs). Throws
  // TimestampError.
  size_t max_token_size() const override;
  const std::string& url() const { return url_; }
  // In Montenegrin, at most one: a token's genTime more than five minutes (and at most a day,
  // beyond which the token is refused) away from this computer's clock.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  Bytes fetch_token(std::span<const unsigned char> digest) const;

  std::string url_;
  HttpLimits limits_;
  mutable std::optional<size_t> probed_size_;
  mutable std::vector<std::string> warnings_;
};

// Checks an authority's reply (the HTTP body) to `request`: a time-stamp reply with a granted
// status, the request's version, imprint and nonce, a token whose signature verifies against the
// certificate it carries, a time-stamping signer certificate named by the token's ESS
// signing-certificate attribute, and a genTime within a day of this machine's clock. Returns
// the token (DER ContentInfo). A genTime more than five minutes off the clock adds a warning
// to `warnings` when given. Throws TimestampError naming `url`.
Bytes check_timestamp_reply(TS_REQ* request, std::span<const unsigned char> reply,
                            const std::string& url, std::vector<std::string>* warnings = nullptr);

}  // namespace pades_core::engine
