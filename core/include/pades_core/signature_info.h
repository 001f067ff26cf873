// Signature inspection: display values of every signature a PDF holds.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pades_core {

// An ordered map of distinguished-name attributes ("common_name", "organization_name",
// "country_name", "serial_number", ...) to their texts.
using NameParts = std::vector<std::pair<std::string, std::string>>;

struct SignatureInfo {
  std::string field;
  std::string signer;
  std::string when;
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
  std::optional<bool> covers_whole_doc;
};

// Reads the signatures (and document time-stamps) of a PDF in document order. Never throws:
// absent when the document as a whole cannot be read, an empty list when it holds none.
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path);

// The same, and whether the document was read from a cross-reference rebuilt by scanning the
// file because its own chain contradicted it (a bogus /Prev) or hid signatures; false when the
// file cannot be read. Callers say so with kXrefRebuiltNotice.
std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path, bool& xref_rebuilt);

// What the program and the command line tell the user about such a reading.
inline constexpr const char* kXrefRebuiltNotice =
    "Dokument ima oštećenu tabelu objekata; pročitan rekonstrukcijom";

}  // namespace pades_core
