// The engine's HTTP client (libcurl) for the time-stamp authority, OCSP responders, CRL
// distribution points and caIssuers links: http and https only, bounded in time and size.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "engine/base/ossl.h"

namespace pades_core::engine {

struct HttpLimits {
  long connect_timeout_s = 5;
  // The longest exchange when no deadline is set; under a deadline an exchange may use all
  // that is left of it.
  long total_timeout_s = 15;
  size_t max_body = 1 << 20;
  // The end of the time that all network work of one signing may take; every exchange gets at
  // most what is left of it, and none starts after it.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // When set and true, no exchange starts and a running one ends at once with
  // SigningCancelled (pades_core/errors.h), which no caller turns into a network failure.
  const std::atomic<bool>* cancel = nullptr;
  // When set, answers every exchange instead of the network (the fuzz targets serve hostile
  // replies from memory through it); the program never sets it. Its reply is held to max_body
  // like a network one.
  std::function<Bytes(const std::string& url, const std::string& content_type, const Bytes& body)>
      transport;
};

// A failed exchange: the message names the cause in words the error explanations recognise
// ("connection", "timed out", "HTTP error"); a time-out says how long it waited ("timed out
// after 60 s").
struct HttpFailure {
  std::string message;
};

// POST `body` with `content_type` and return the 2xx reply's body; a GET when content_type is
// empty. Redirects stay on http/https. Throws HttpFailure, or SigningCancelled when
// limits.cancel is set.
Bytes http_exchange(const std::string& url, const std::string& content_type, const Bytes& body,
                    const HttpLimits& limits = {});

// True for an http:// or https:// URL (case-insensitive scheme).
bool is_http_url(const std::string& url);

}  // namespace pades_core::engine
