// The signing pipeline's steps, visible to the tests: level normalisation, field names, the
// retry rule, and sign_pdf with the signer construction replaceable.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/net/validation_cache.h"
#include "engine/pdf/atomic_output.h"
#include "engine/stamp/stamp_style.h"
#include "pades_core/records.h"
#include "src/signer_factory.h"

namespace pades_core {

// Upper case, every "PADES" removed, dashes/underscores/blanks stripped from both ends, ""
// becomes "B-B". Any other text comes back as it is (and is signed as B-B).
std::string _normalize_level(const std::string& level);

struct LevelNeeds {
  bool timestamp = false;          // B-T, B-LT, B-LTA
  bool validation_data = false;    // B-LT, B-LTA
  bool archive_timestamp = false;  // B-LTA
  bool operator==(const LevelNeeds&) const = default;
};
// What a normalised level asks for; an unknown level asks for nothing (B-B).
LevelNeeds _level_needs(const std::string& normalized_level);

// The names of the input's signature fields; empty when they cannot be read. Never throws.
// `password` opens an encrypted input (empty: the empty user password).
std::set<std::string> _existing_field_names(const std::string& input_path,
                                            const std::string& password = {});
// The base without its trailing digits (or "Potpis") followed by the first n = 1, 2, ...
// that gives a name no signature field of the input bears.
std::string _unique_field_name(const std::string& input_path, const std::string& base = "Potpis1",
                               const std::string& password = {});

// Whether a failed strict attempt is retried leniently: the kind name "PdfStrictReadError", or
// a message that, lower-cased, holds "hybrid", "strict mode" or "clobber" in a failure that is
// not the key's, the time-stamp authority's or the revocation sources' (nor a ConfigError).
bool _is_strict_read_failure(const std::exception& e);

// Throws ConfigError when both paths name the same existing file (also through a link or
// another spelling of the path).
void _refuse_same_file(const std::string& input_path, const std::string& output_path);

// What a signing settles before any file, key or server is touched; the same for every
// document of a series signed with one key.
struct SigningPlan {
  std::string level;  // normalised
  LevelNeeds needs;
  bool into_existing = false;  // into the empty field `field_name` of the document
  std::string field_name;      // that field, or the base of a new field's name
  // The input is copied into the output on a second thread while qpdf reads it; off when
  // several documents are signed at once.
  bool copy_while_reading = true;
};
// Throws ConfigError for a time-stamped level without a TSA address, and for an existing field
// given together with a box.
SigningPlan _plan_signing(const SignConfig& sign);

// Whether the signing has a visible stamp (which is made for the key's certificate).
bool _stamp_planned(const SignConfig& sign, const SigningPlan& plan);
// The visible stamp for the key's certificate, or absent for an invisible signature.
std::optional<engine::StampStyle> _plan_stamp(const engine::Signer& signer, const SignConfig& sign,
                                              const SigningPlan& plan);

// One document signed with a key already built (and logged in): its own time-stamper,
// revocation collector (sharing `cache` when given) and time budget, the strict attempt and,
// for a reading failure before the key was used, the lenient one. Writes nothing unless the
// signed copy is complete and read back. With `uncommitted`, the complete copy is left there,
// not yet moved into place, for the caller to commit (or to drop, which discards it).
SignResult _sign_document(const std::string& input_path, const std::string& output_path,
                          const SigningPlan& plan, engine::Signer& key,
                          const std::optional<engine::StampStyle>& stamp, const SignConfig& sign,
                          std::shared_ptr<engine::ValidationCache> cache,
                          std::unique_ptr<engine::AtomicOutput>* uncommitted = nullptr);

// Closes a built signer's session when it goes out of scope; closing never throws.
struct CloseAtEnd {
  BuiltSigner& built;
  ~CloseAtEnd() { close_signer(built); }
};

// sign_pdf with the signer built by `build` (sign_pdf passes build_signer). Refuses an output
// that is the input; a failure after the key has signed is never retried.
SignResult _sign_pdf_with(const std::string& input_path, const std::string& output_path,
                          const CertConfig& cert, const SignConfig& sign,
                          const std::function<BuiltSigner(const CertConfig&)>& build);

}  // namespace pades_core
