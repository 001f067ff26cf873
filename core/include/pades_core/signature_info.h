// Signature inspection: display values of every signature a PDF holds.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pades_core/validation_facts.h"

namespace pades_core {

// An ordered map of distinguished-name attributes ("common_name", "organization_name",
// "country_name", "serial_number", ...) to their texts.
using NameParts = std::vector<std::pair<std::string, std::string>>;

struct SignatureInfo {
  std::string field;
  std::string signer;
  std::string when;
  // The zone `when` is written in, "UTC" or "UTC+02:00"; "" when the date names none.
  std::string when_zone;
  NameParts signer_full;
  std::string issuer;
  std::string serial;
  std::string valid_from;
  std::string valid_to;
  std::string algo;
  std::string subfilter;
  bool has_timestamp = false;
  std::string ts_time;
  std::string reason;
  std::string location;
  std::string contact;
  // True only when the byte ranges cover the whole document as it was when signed (except the
  // signature's own /Contents), the signed bytes are intact and the signature value verifies.
  std::optional<bool> covers_whole_doc;

  // The verification: each answer established, never assumed.
  bool intact = false;                  // the signed bytes are the ones signed
  bool signature_valid = false;         // the signature value verifies with the certificate
  std::string modification;             // "none", "allowed" or "disallowed" (changes after signing)
  std::optional<bool> timestamp_valid;  // absent without a time-stamp
  // What the byte ranges cover, whatever the bytes hold: "entire_file", "entire_revision" (up
  // to the end of the revision it signed), "partial" (they end inside their revision) or
  // "unclear" (a gap other than the signature's own /Contents, other ranges); "" when the
  // ranges cannot be read.
  std::string coverage;
  // The first change after signing that the signature does not allow, in Montenegrin words
  // ("" when there is none).
  std::string modification_detail;
  // Why the signature time-stamp does not hold, in Montenegrin words ("" when it holds or
  // there is none); the signature is then judged without its time.
  std::string timestamp_detail;
  bool trusted = false;                // the certificate leads to a trusted root
  std::string revocation = "unknown";  // "good", "revoked" or "unknown"
  std::string indication;              // "TOTAL-PASSED", "TOTAL-FAILED", "INDETERMINATE"
  std::string sub_indication;          // "HASH_FAILURE", "NO_CERTIFICATE_CHAIN_FOUND", ...
  std::string explanation;             // one sentence for the user, with advice
  // What the verification used and when, for a validation report (validation_report.h).
  ValidationFacts facts;
};

// Where trust comes from and whether the network may be asked about revocation.
struct VerifyOptions {
  bool system_trust = true;              // the operating system's CA certificates
  std::vector<std::string> trust_files;  // PEM files of further trusted roots
  bool offline = true;                   // no OCSP/CRL lookups over the network
  // Opens an encrypted file that needs a password (empty: the empty user password). Never
  // logged or stored.
  std::string pdf_password{};
};

// The verdict in a few words for a headline: "Potpis je ispravan", "PAŽNJA: dokument je
// izmijenjen nakon potpisivanja", "Potpis nije ispravan", "Potpis je ispravan, ali opoziv
// certifikata nije provjeren" (TRY_LATER) or "Identitet potpisnika nije moguće potvrditi" (a
// document time-stamp's in its own words: "Vremenski žig dokumenta je ispravan", …); "" for a
// record without a verdict.
std::string verdict_headline(const SignatureInfo& info);

// What the byte ranges cover, for the "Obuhvat" line: "potpis pokriva cijeli dokument (te
// revizije)" or "PAŽNJA: potpis ne pokriva cijeli dokument", from `coverage`, else (a record
// made without it) from `covers_whole_doc`; "" when neither is known. Says nothing about
// whether the signed bytes are intact, which is a fact of its own.
std::string coverage_line(const SignatureInfo& info);

// Reads and verifies the signatures (and document time-stamps) of a PDF in document order.
// Never throws: absent when the document as a whole cannot be read, an empty list when it
// holds none. Without options: the system's trust store, offline.
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path);
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path,
                                                     const VerifyOptions& options);

// The same, and whether the document was read from a cross-reference rebuilt by scanning the
// file because its own chain contradicted it (a bogus /Prev) or hid signatures; false when the
// file cannot be read. Callers say so with kXrefRebuiltNotice.
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path, bool& xref_rebuilt);
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path,
                                                     const VerifyOptions& options,
                                                     bool& xref_rebuilt);

// What the program and the command line tell the user about such a reading.
inline constexpr const char* kXrefRebuiltNotice =
    "Dokument ima oštećenu tabelu objekata; pročitan rekonstrukcijom";

}  // namespace pades_core
