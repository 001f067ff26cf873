// The verdict on one signature in the terms of ETSI EN 319 102-1 (TOTAL-PASSED, TOTAL-FAILED,
// INDETERMINATE with a sub-indication), with a one-sentence explanation and advice for the
// user.
#pragma once

#include <string>

namespace pades_core::engine {

enum class Indication { TotalPassed, TotalFailed, Indeterminate };

// "TOTAL-PASSED", "TOTAL-FAILED", "INDETERMINATE".
std::string indication_name(Indication indication);

// What decided the verdict; each finding has its sub-indication and its explanation.
enum class Finding {
  Passed,
  PassedRevokedLater,         // TOTAL-PASSED: a proof of time earlier than the revocation
  Unreadable,                 // TOTAL-FAILED FORMAT_FAILURE
  PartialCoverage,            // TOTAL-FAILED FORMAT_FAILURE (bytes of its revision left unsigned)
  DigestMismatch,             // TOTAL-FAILED HASH_FAILURE
  SignatureValue,             // TOTAL-FAILED SIG_CRYPTO_FAILURE
  Modified,                   // TOTAL-FAILED FORMAT_FAILURE (disallowed change after signing)
  WeakAlgorithm,              // INDETERMINATE CRYPTO_CONSTRAINTS_FAILURE_NO_POE
  NotYetValid,                // TOTAL-FAILED NOT_YET_VALID
  Revoked,                    // TOTAL-FAILED REVOKED (a content time-stamp after the revocation)
  RevokedNoPoe,               // INDETERMINATE REVOKED_NO_POE
  NoSigningCertificate,       // INDETERMINATE NO_SIGNING_CERTIFICATE_FOUND (none carried)
  SigningCertificateUnnamed,  // INDETERMINATE NO_SIGNING_CERTIFICATE_FOUND (ESS names none)
  NoChain,                    // INDETERMINATE NO_CERTIFICATE_CHAIN_FOUND
  Expired,                    // INDETERMINATE OUT_OF_BOUNDS_NO_POE
  ChainFailure,               // INDETERMINATE CERTIFICATE_CHAIN_GENERAL_FAILURE
  RevocationUnknown,          // INDETERMINATE TRY_LATER
  OverBudget,                 // INDETERMINATE GENERIC (the document's reading budget is used up)
};

struct Verdict {
  Indication indication = Indication::Indeterminate;
  std::string sub_indication;  // "" for TOTAL-PASSED
  std::string explanation;     // Montenegrin, one sentence with advice
};

Verdict verdict_for(Finding finding);

}  // namespace pades_core::engine
