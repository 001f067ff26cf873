// The signer's certificate judged against trust anchors: a chain from the certificates at hand
// (the signature's, the /DSS, and online the AIA caIssuers links, through the chain builder
// the B-LT collector uses too) to an anchor (the system's CA store and the user's files),
// checked by OpenSSL with each certificate valid at the proven time, and the revocation status
// of every certificate but the anchor from the /DSS data first, then online OCSP or CRL.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/ossl.h"
#include "engine/net/chain_builder.h"
#include "engine/net/revocation_status.h"

namespace pades_core::engine {

struct TrustSettings {
  bool system_store = true;               // the operating system's CA certificates
  std::vector<std::string> anchor_files;  // PEM files of roots the user trusts
};

// Certificates and revocation data kept in the document (the /DSS).
struct RevocationPool {
  std::vector<X509Ptr> certificates;
  std::vector<Bytes> ocsp_responses;  // DER OCSPResponse
  std::vector<Bytes> crls;            // DER
};

enum class ChainStatus { Trusted, NoChain, Expired, NotYetValid, Failed };

// An OCSP response or CRL that gave a certificate of a chain its status.
struct UsedRevocationData {
  Bytes der;
  bool ocsp = false;
  bool fetched = false;  // fetched now; otherwise kept in the document (/DSS)
};

struct ChainCheck {
  ChainStatus status = ChainStatus::NoChain;
  Revocation revocation = Revocation::Unknown;
  std::optional<std::time_t> revoked_at;  // the earliest revocation in the chain
  // For a validation report: the chain as far as it was built (the leaf first, the anchor
  // last when trusted), and the revocation data that settled a status.
  std::vector<X509Ptr> chain;
  std::vector<UsedRevocationData> revocation_data;
};

class CertificateValidator {
 public:
  // Unreadable anchor files are skipped (the callers check them before). Offline, nothing is
  // fetched; online, all fetching shares the budget of `limits`.
  CertificateValidator(const TrustSettings& trust, RevocationPool pool, HttpLimits limits,
                       bool online);

  // The chain from `leaf` (with the extra certificates of its signature) at time `at`, and,
  // when it reaches an anchor and `with_revocation` is set, the revocation status of its
  // certificates.
  ChainCheck check(X509* leaf, STACK_OF(X509) * extra, std::time_t at, bool with_revocation = true);

  // The certificates at hand: the /DSS's and those the chain builder has found so far.
  const std::vector<X509Ptr>& certificates() const { return chains_.certificates(); }

 private:
  Revocation status_of(X509* cert, X509* issuer, std::optional<std::time_t>& revoked_at);
  Revocation kept_status(X509* cert, X509* issuer, std::optional<std::time_t>& revoked_at);
  bool anchor_issued(X509* cert) const;
  X509StackPtr untrusted() const;  // the signature's certificates and those at hand

  X509StorePtr store_;
  RevocationPool pool_;
  ChainBuilder chains_;
  std::map<Bytes, StatusAnswer> fetched_;  // online answers by certificate DER
  STACK_OF(X509) * extra_ = nullptr;       // the certificates of the signature being checked
  ChainCheck* current_ = nullptr;          // the check that collects the data it used
};

}  // namespace pades_core::engine
