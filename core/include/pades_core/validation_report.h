// The validation report of a verified document in the XML format of ETSI TS 119 102-2 (v1.4.1):
// one SignatureValidationReport per signature and document time-stamp, with its identifier,
// indications, times, signer, attributes, the constraints checked and the validation objects
// used. Built from what verify_pdf returned; nothing is read or verified again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pades_core/signature_info.h"

namespace pades_core {

// The report as UTF-8 XML text. Throws pades_core::Error when it cannot be built.
std::string validation_report_xml(const std::vector<SignatureInfo>& signatures);

// Writes the report to `path` (UTF-8), replacing the file. Throws pades_core::Error with a
// Montenegrin message when it cannot be written.
void write_validation_report(const std::string& path, const std::vector<SignatureInfo>& signatures);

// The report's URIs for an indication ("TOTAL-PASSED", "TOTAL-FAILED", "INDETERMINATE",
// "PASSED", "FAILED") and a sub-indication ("HASH_FAILURE", "TRY_LATER", ... every one the
// validation standard defines); "" for any other text.
std::string main_indication_uri(std::string_view indication);
std::string sub_indication_uri(std::string_view sub_indication);

}  // namespace pades_core
