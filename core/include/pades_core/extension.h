// Extending a document that is already signed, whoever signed it: the validation data of every
// signature and document time-stamp it holds (B-LT), and an archive time-stamp over it all
// (B-LTA), which also renews the archive of a B-LTA document.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pades_core {

struct ExtendConfig {
  // "B-LT" or "B-LTA", written as for signing ("pades-b-lta" is B-LTA); any other level is
  // refused.
  std::string level = "B-LT";
  // The time-stamp authority of the document time-stamp; required for B-LTA.
  std::string tsa_url{};
  // Trust anchors for judging the document's signatures before they are extended.
  bool system_trust = true;
  std::vector<std::string> trust_files{};
  // Seconds that all network work (caIssuers, OCSP, CRL, TSA) may take together.
  int network_timeout_s = 60;
  // The password that opens an encrypted input; never logged or stored.
  std::string pdf_password{};
  // Set to true from any thread to stop: a network wait ends at once, nothing is written and
  // SigningCancelled is thrown.
  std::shared_ptr<std::atomic<bool>> cancel{};
};

// Overwrites the document password of a record in place and empties it.
void wipe_secrets(ExtendConfig& config);

// What an extension added to the document.
struct ExtendResult {
  std::size_t signatures = 0;  // signatures and document time-stamps whose data was gathered
  std::size_t certificates_added = 0;
  std::size_t ocsp_responses_added = 0;
  std::size_t crls_added = 0;
  bool document_timestamp_added = false;
  // In Montenegrin: a time-stamp minutes away from this computer's clock.
  std::vector<std::string> warnings{};
};

// Writes to output_path a copy of input_path followed by at most two incremental updates: the
// /DSS with the certificates, OCSP responses and CRLs it still lacks for each signature and
// document time-stamp (every existing entry kept), then for B-LTA a document time-stamp over
// the whole file. A document whose permissions or certification (DocMDP 1) forbid changes is
// extended all the same, an encrypted one keeps its encryption. The input is only read; the
// output appears only when complete. Throws ConfigError (level, TSA, same file),
// ExtensionRefused (nothing signed, or a signature that does not hold), RevocationError,
// TimestampError, PdfSigningError or SigningCancelled.
ExtendResult extend_pdf(const std::string& input_path, const std::string& output_path,
                        const ExtendConfig& config);

}  // namespace pades_core
