// The engine's read side: the signatures and document time-stamps embedded in any PDF, read
// leniently (qpdf with recovery), with their certificates, times, dictionary entries and the
// coverage of their byte ranges. Every file is untrusted: offsets and lengths are checked
// against the file size, and each query throws on its own without spoiling the others.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/ossl.h"

class QPDFObjectHandle;
class QPDF;
class InputSource;

namespace pades_core::engine {

// A PDF date ("D:YYYYMMDDHHmmSSOHH'mm'") as written: the local fields of the zone it carries,
// and that zone's offset from UTC in minutes when the text gives one.
struct PdfDate {
  std::tm local{};
  std::optional<int> utc_offset_minutes;
};

// Parses a PDF date; absent when the text is not one (missing year, field out of range, ...).
// Fields after the year may be omitted, as the PDF format allows.
std::optional<PdfDate> parse_pdf_date(std::string_view text);

// How much of the file a signature's byte ranges cover.
enum class Coverage {
  EntireFile,      // from offset 0 to the end of the file, except exactly the /Contents string
  EntireRevision,  // the same up to the end of a revision (a %%EOF marker and its EOL)
  Partial,         // from offset 0 around the /Contents string, ending before a revision ends
  Unclear,         // anything else (gap that is not this signature's /Contents, more ranges, ...)
};

// "ENTIRE_FILE", "ENTIRE_REVISION", "PARTIAL", "UNCLEAR".
std::string coverage_name(Coverage coverage);

struct IntegrityInfo {
  Coverage coverage = Coverage::Unclear;
  // The digest of the signed bytes equals the one the signature states (the CMS message
  // digest, or a document time-stamp's message imprint); false when it differs or is unknown.
  bool digest_matches = false;
  // The signed bytes were not hashed: the document's reading budget was used up by other
  // signatures (then digest_matches is false and coverage unclear).
  bool over_budget = false;
  // A SignerInfo without signed attributes states no digest: its signature value signs this
  // one (of the signed bytes; of an adbe.pkcs7.sha1 signature's content once that content is
  // the signed bytes' SHA-1), and the bytes are intact when the value verifies over it.
  // digest_matches is then false.
  std::optional<Bytes> value_digest;
  // The signed content itself, for a SignerInfo without signed attributes whose value signs it
  // rather than its digest (EdDSA): the signed bytes (an adbe.pkcs7.sha1 signature's content),
  // read only up to kMaxSignedContent; beyond it the signature is over budget.
  std::optional<Bytes> value_content;
};

// The most signed bytes held in memory for a signature algorithm that signs them itself.
constexpr std::uint64_t kMaxSignedContent = std::uint64_t{64} << 20;

// How many bytes the verification of one document may read for digests and revision
// comparisons: a multiple of the file's size, and at least a floor. A file of thousands of
// signatures over the whole file cannot make it read the file thousands of times.
constexpr std::uint64_t kReadBudgetFactor = 64;
constexpr std::uint64_t kReadBudgetFloor = std::uint64_t{256} << 20;

struct ReaderDocument;

// One signed signature field or document time-stamp. Each query reads what it needs and throws
// (PdfSigningError or a library exception) when that part of the signature is unusable.
class EmbeddedSignature {
 public:
  EmbeddedSignature(std::shared_ptr<ReaderDocument> document, std::string field_name,
                    std::shared_ptr<QPDFObjectHandle> value);

  // The field's fully qualified name ("" when the field has none).
  const std::string& field_name() const { return field_name_; }
  // /Type /DocTimeStamp or /SubFilter /ETSI.RFC3161.
  bool is_document_timestamp() const;

  // The certificate that the (first) SignerInfo names by issuer and serial or by key
  // identifier; null when the CMS does not carry it. Throws when /Contents is not CMS.
  X509Ptr signer_certificate() const;
  // The /M entry; absent when missing or not a date.
  std::optional<PdfDate> self_reported_time() const;
  // A signature time-stamp token is attached (unsigned attribute
  // id-aa-signatureTimeStampToken); true for a document time-stamp, which is one itself.
  bool has_timestamp_token() const;
  // The token's genTime (UTC): for a signature, only once the token's message imprint equals
  // the digest of the signature value; for a document time-stamp, its own genTime.
  std::optional<std::tm> timestamp_time() const;
  // A dictionary entry ("/Reason", "/Location", "/ContactInfo", "/SubFilter") as text: text
  // strings in UTF-8, names without their solidus; absent when the entry is missing.
  std::optional<std::string> entry_text(const std::string& key) const;
  // Checks the byte ranges against the file, hashes them and classifies their coverage.
  // Throws when the ranges are missing, malformed, overlapping or outside the file.
  IntegrityInfo integrity() const;

  // For the verifier. The CMS of /Contents: a signature's SignedData, or the token that a
  // document time-stamp is. Throws when /Contents is not CMS SignedData.
  CmsPtr contents_cms() const;
  // The signature dictionary (several fields may share one).
  QPDFObjectHandle dictionary() const;
  // Where the signed bytes end: the end of the last checked byte range. Throws when the
  // ranges are unusable.
  std::uint64_t signed_end() const;

 private:
  // The bytes of /Contents as written in the file.
  std::string contents_bytes() const;
  CmsPtr parse_contents() const;

  std::shared_ptr<ReaderDocument> document_;
  std::string field_name_;
  std::shared_ptr<QPDFObjectHandle> value_;
};

// Where a signature dictionary lies in a file, and the field it is the value of.
struct SignaturePlace {
  std::string field_name;
  std::uint64_t begin = 0;  // its "<<"
  std::uint64_t end = 0;    // one past its ">>"
};

// The signature dictionaries at `places` of the file at `path`, each parsed from the file's own
// bytes there, without reading the document around them: for a writer that checks what it
// has just written, where it wrote it. Their queries work as for SignatureReader's. `size` is
// set to the file's size. Throws PdfSigningError when the file cannot be read or a place holds
// no signature dictionary.
std::vector<EmbeddedSignature> signatures_at(const std::string& path,
                                             const std::vector<SignaturePlace>& places,
                                             std::uint64_t& size);

// A PDF opened for reading its signatures. The file stays open (read only) while the reader
// or any of its signatures lives.
class SignatureReader {
 public:
  // Opens and parses the file leniently, from a rebuilt cross-reference when its own chain
  // contradicts the file or hides signatures. Throws PdfSigningError when the file cannot be opened
  // or is not a PDF that qpdf can read even with recovery. An encrypted file is read with
  // `password` (empty: the empty user password).
  explicit SignatureReader(const std::string& path, const std::string& password = {});
  ~SignatureReader();
  SignatureReader(const SignatureReader&) = delete;
  SignatureReader& operator=(const SignatureReader&) = delete;

  // The signed signature fields, document time-stamps included, in the order of the form's
  // field tree; a signature dictionary shared by several fields once, under the first of them.
  // Throws when the form cannot be walked.
  std::vector<EmbeddedSignature> signatures() const;
  // The file's cross-reference chain contradicted it, and the document was read from a
  // cross-reference rebuilt by scanning the file.
  bool xref_rebuilt() const;

  // For the verifier: the whole document as qpdf reads it, the file's size, and the first
  // `length` bytes of the file as an input of their own (a signed revision).
  QPDF& document() const;
  std::uint64_t file_size() const;
  std::shared_ptr<InputSource> prefix(std::uint64_t length) const;
  // Counts `bytes` against the document's reading budget; false (and nothing counted) when
  // they no longer fit.
  bool spend(std::uint64_t bytes) const;
  // The password the file was opened with, for reading its signed revisions.
  const std::string& password() const;

 private:
  std::shared_ptr<ReaderDocument> document_;
};

}  // namespace pades_core::engine
