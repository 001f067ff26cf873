// The URIs of the validation report for the main indications and the sub-indications of the
// validation standard: every one it defines, not only those the verifier gives today.
#include <array>
#include <string>
#include <string_view>

#include "pades_core/validation_report.h"

namespace pades_core {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMainIndications{{
    {"TOTAL-PASSED", "total-passed"},
    {"TOTAL-FAILED", "total-failed"},
    {"INDETERMINATE", "indeterminate"},
    {"PASSED", "passed"},
    {"FAILED", "failed"},
}};

constexpr std::array<std::string_view, 24> kSubIndications{
    "FORMAT_FAILURE",
    "HASH_FAILURE",
    "SIG_CRYPTO_FAILURE",
    "REVOKED",
    "SIG_CONSTRAINTS_FAILURE",
    "CHAIN_CONSTRAINTS_FAILURE",
    "CERTIFICATE_CHAIN_GENERAL_FAILURE",
    "CRYPTO_CONSTRAINTS_FAILURE",
    "EXPIRED",
    "NOT_YET_VALID",
    "POLICY_PROCESSING_ERROR",
    "SIGNATURE_POLICY_NOT_AVAILABLE",
    "TIMESTAMP_ORDER_FAILURE",
    "NO_SIGNING_CERTIFICATE_FOUND",
    "NO_CERTIFICATE_CHAIN_FOUND",
    "REVOKED_NO_POE",
    "REVOKED_CA_NO_POE",
    "OUT_OF_BOUNDS_NO_POE",
    "OUT_OF_BOUNDS_NOT_REVOKED",
    "CRYPTO_CONSTRAINTS_FAILURE_NO_POE",
    "NO_POE",
    "TRY_LATER",
    "SIGNED_DATA_NOT_FOUND",
    "GENERIC",
};

}  // namespace

std::string main_indication_uri(std::string_view indication) {
  for (const auto& [name, uri] : kMainIndications)
    if (name == indication) return "urn:etsi:019102:mainindication:" + std::string(uri);
  return {};
}

std::string sub_indication_uri(std::string_view sub_indication) {
  for (std::string_view name : kSubIndications)
    if (name == sub_indication) return "urn:etsi:019102:subindication:" + std::string(name);
  return {};
}

}  // namespace pades_core
