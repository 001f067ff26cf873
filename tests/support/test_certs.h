// Certificates made in a test, with exactly the names, serial number and validity a case
// needs (signed with a throw-away key; nothing verifies them).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/base/ossl.h"

namespace velmora_test {

struct CertSpec {
  // Attributes by their short names ("CN", "O", "serialNumber", ...), UTF-8 values.
  std::vector<std::pair<std::string, std::string>> subject{{"CN", "Test"}};
  std::vector<std::pair<std::string, std::string>> issuer{{"CN", "Test CA"}};
  // The serial number's magnitude, big-endian bytes.
  std::vector<unsigned char> serial{0x01};
  std::string not_before = "20250101000000Z";
  std::string not_after = "20271231235959Z";
};

pades_core::engine::X509Ptr make_certificate(const CertSpec& spec);

// Reads a PEM certificate file; fails the test loudly when it cannot.
pades_core::engine::X509Ptr read_pem_certificate(const std::string& path);

}  // namespace velmora_test
