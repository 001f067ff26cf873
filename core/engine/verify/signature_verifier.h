// The verifier: for each signature and document time-stamp of a PDF, whether its signed bytes
// are intact, whether its signature value verifies with its certificate, what changed after
// it was signed, whether its time-stamp holds, whether its certificate leads to a trusted
// anchor and is not revoked, and the verdict that follows. Every answer is established, never
// assumed: what cannot be checked makes the verdict INDETERMINATE.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/verify/certificate_validator.h"
#include "engine/verify/modification_detector.h"
#include "engine/verify/signature_reader.h"
#include "engine/verify/verdict.h"
#include "pades_core/validation_facts.h"

namespace pades_core::engine {

struct Verification {
  std::optional<Coverage> coverage;  // absent when the byte ranges are unusable
  bool intact = false;               // the digest of the signed bytes is the signed one
  bool signature_valid = false;      // the signature value verifies with the certificate
  Modification modification = Modification::None;
  std::string modification_detail;        // the first disallowed change, in Montenegrin
  std::optional<bool> timestamp_valid;    // absent without a time-stamp
  std::string timestamp_detail;           // why it does not hold, in Montenegrin ("" if it does)
  std::optional<std::tm> timestamp_time;  // UTC, when the time-stamp is valid
  bool trusted = false;                   // the certificate leads to a trust anchor
  Revocation revocation = Revocation::Unknown;
  Verdict verdict;
  // What the verification used and the times it reasoned with, for a validation report.
  ValidationFacts facts;
};

// What can be checked of a signature with no trust anchor and no network: the digest of its
// byte ranges is the one it states (messageDigest, or a document time-stamp's imprint; without
// signed attributes, its value verifies over it), its value verifies with its own certificate (a
// document time-stamp: the token's signature), and an attached signature time-stamp stamps that
// value. The signing engine reads each signature it has just written back through this before the
// output replaces its target.
struct OwnCheck {
  bool intact = false;
  bool signature_valid = false;
  bool timestamp_matches = true;  // true without an attached time-stamp
};
OwnCheck check_own(const EmbeddedSignature& signature) noexcept;

// The certificates and revocation data of a document's /DSS, each stream decoded within
// bounds; what cannot be read is left out. Throws only what qpdf throws for the catalog.
RevocationPool read_dss(QPDF& qpdf);

class SignatureVerifier {
 public:
  // Offline, nothing is fetched; online, all fetching shares the budget of `limits`. The
  // reader must outlive the verifier.
  SignatureVerifier(const SignatureReader& reader, const TrustSettings& trust, bool online,
                    HttpLimits limits = {});

  // Never throws: whatever cannot be read or checked shows in the result.
  Verification verify(const EmbeddedSignature& signature) noexcept;

 private:
  Verification run(const EmbeddedSignature& signature);
  ModificationReport changes_after(std::uint64_t signed_end);
  std::optional<int> docmdp_for(std::uint64_t signed_end) const;
  // `at`, when the authority that signed `token` as `tsa` is trusted and was not revoked
  // before it; absent otherwise (`revoked_before` says which). `checked` receives the
  // authority's chain check.
  std::optional<std::time_t> authority_time(CMS_ContentInfo* token, X509* tsa, std::time_t at,
                                            bool* revoked_before = nullptr,
                                            ChainCheck* checked = nullptr);
  // The earliest time a valid document time-stamp proves for bytes that end at `signed_end`.
  std::optional<std::time_t> archive_proof(std::uint64_t signed_end);
  // Fills out.facts: the objects used and the proven time (absent: none but now).
  void record_facts(Verification& out, X509* cert, const ChainCheck& chain,
                    const ChainCheck& authority, STACK_OF(X509) * cms_certs,
                    STACK_OF(X509) * token_certs, const Bytes& token_der,
                    std::optional<std::time_t> proven) const;

  const SignatureReader& reader_;
  std::optional<CertificateValidator> validator_;
  // A certification signature: where its signed bytes end, and its DocMDP level.
  std::optional<std::pair<std::uint64_t, int>> certification_;
  // FieldMDP locks, each with where its signature's signed bytes end.
  std::vector<std::pair<std::uint64_t, FieldLock>> locks_;
  // Each signed revision is compared with the current document once.
  std::map<std::pair<std::uint64_t, int>, ModificationReport> changes_;
  // The document time-stamps, and the time each proves (absent: none), judged once.
  std::vector<EmbeddedSignature> document_timestamps_;
  std::map<size_t, std::optional<std::time_t>> archive_times_;
  // (where its signed bytes end, its index) of each usable document time-stamp, the last first.
  std::vector<std::pair<std::uint64_t, size_t>> archive_order_;
  // The SHA-256 digests of the /DSS certificates, to tell where a certificate came from.
  std::set<std::string> dss_certificates_;
};

}  // namespace pades_core::engine
