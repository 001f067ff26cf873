// The signer's certificate judged against trust anchors: a chain built by OpenSSL from the
// certificates at hand to an anchor (the system's CA store and the user's files), each
// certificate valid at the proven time, and the revocation status of every certificate but
// the anchor from OCSP responses and CRLs whose signatures check out.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/ossl.h"

namespace pades_core::engine {

struct TrustSettings {
  bool system_store = true;               // the operating system's CA certificates
  std::vector<std::string> anchor_files;  // PEM files of roots the user trusts
};

// Certificates and revocation data from outside the signature (the /DSS, online lookups).
struct RevocationPool {
  std::vector<X509Ptr> certificates;
  std::vector<Bytes> ocsp_responses;  // DER OCSPResponse
  std::vector<Bytes> crls;            // DER
};

// Fetches revocation data for one certificate from the network (the core's online mode).
class OnlineRevocation {
 public:
  virtual ~OnlineRevocation() = default;
  // Adds whatever it can get for `cert` (issued by `issuer`) to `into`; never throws.
  virtual void fetch(X509* cert, X509* issuer, RevocationPool& into) noexcept = 0;
  // The issuer certificate named by the certificate's AIA caIssuers; null when none is had.
  virtual X509Ptr fetch_issuer(X509* cert) noexcept = 0;
};

enum class Revocation { Good, Revoked, Unknown };

// "good", "revoked", "unknown".
std::string revocation_name(Revocation revocation);

enum class ChainStatus { Trusted, NoChain, Expired, NotYetValid, Failed };

struct ChainCheck {
  ChainStatus status = ChainStatus::NoChain;
  Revocation revocation = Revocation::Unknown;
  std::optional<std::time_t> revoked_at;  // the earliest revocation in the chain
};

class CertificateValidator {
 public:
  // Unreadable anchor files are skipped (the callers check them before).
  CertificateValidator(const TrustSettings& trust, RevocationPool pool, OnlineRevocation* online);

  // The chain from `leaf` (with the extra certificates of its signature) at time `at`, and,
  // when it reaches an anchor and `with_revocation` is set, the revocation status of its
  // certificates.
  ChainCheck check(X509* leaf, STACK_OF(X509) * extra, std::time_t at, bool with_revocation = true);

 private:
  Revocation status_of(X509* cert, X509* issuer, std::optional<std::time_t>& revoked_at);
  Revocation offline_status(X509* cert, X509* issuer, std::optional<std::time_t>& revoked_at);
  X509StackPtr untrusted(STACK_OF(X509) * extra) const;

  X509StorePtr store_;
  RevocationPool pool_;
  OnlineRevocation* online_;
  STACK_OF(X509) * extra_ = nullptr;  // the certificates of the signature being checked
};

}  // namespace pades_core::engine
