// The common part of the OCSP and CRL targets: the revocation collector gathers the status of
// the fuzz signer's certificate (a CMS signature by it, carrying the CA), and the reply of one
// source (the OCSP responder or the CRL distribution point) is the fuzz input, served from
// memory; every other source fails as an unreachable server would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/net/revocation_collector.h"
#include "fuzz_pki.h"
#include "pades_core/errors.h"

namespace fuzz_support {

inline const Bytes& fuzz_signature() {
  static const Bytes cms = [] {
    const FuzzPki& pki = fuzz_pki();
    const std::string der =
        make_cms("velmora fuzz",
                 CmsSpec(&pki.signer).with_certs({pki.ca.cert.get(), pki.signer.cert.get()}));
    return Bytes(der.begin(), der.end());
  }();
  return cms;
}

// Runs one collection with `reply` served at `url`. A collection either returns data that
// holds the reply (`accepted` says whether it does) or throws pades_core::Error; the served
// source must have been asked, or the target no longer reaches the checks it is for.
template <typename Accepted>
int collect_with_reply(const char* url, const uint8_t* data, size_t size, Accepted accepted) {
  const Bytes reply(data, data + size);
  bool asked = false;
  pades_core::engine::HttpLimits limits;
  limits.transport = [&](const std::string& at, const std::string&, const Bytes&) {
    if (at != url)
      throw pades_core::engine::HttpFailure{"connection failed (" + at + "): not served"};
    asked = true;
    return reply;
  };
  pades_core::engine::RevocationCollector collector(limits);
  try {
    const pades_core::engine::ValidationData collected = collector.collect(fuzz_signature());
    if (!accepted(collected, reply)) std::abort();
  } catch (const pades_core::Error&) {
  }
  if (!asked) std::abort();
  return 0;
}

}  // namespace fuzz_support
