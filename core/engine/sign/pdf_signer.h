// The engine's signer object: one signature (B-B, or B-T with a time-stamper) written into an
// incremental update of an opened document. Settled once per signing and usable for several
// attempts (strict, then lenient parsing).
//
// Extension points for the later levels:
//  - Timestamper (timestamper.h): given, its token over the signature value becomes the
//    signatureTimeStampToken unsigned attribute before /Contents is filled; /Contents is
//    reserved for its max_token_size().
//  - After the signature update the output holds a complete signed file (AtomicOutput::flush()
//    then temp_path()); further updates (a /DSS of ValidationContext data, a document
//    time-stamp) are appended by opening that file as a PdfDocument and writing another
//    IncrementalUpdate; see append_updates() below.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/keys/signer.h"
#include "engine/net/timestamper.h"
#include "engine/net/validation_context.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/input_copy.h"
#include "engine/sign/signing_time.h"
#include "engine/stamp/stamp_style.h"
#include "engine/verify/signature_reader.h"
#include "pades_core/records.h"

namespace pades_core::engine {

struct SignatureMetadata {
  std::string field_name;
  std::string subfilter = "ETSI.CAdES.detached";
  std::string md_algorithm = "sha256";
  bool embed_validation_data = false;  // B-LT, B-LTA
  bool archive_timestamp = false;      // B-LTA
  std::shared_ptr<ValidationContext> validation_context;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;
};

// A name alone gives an invisible field; page (from 0; a negative one counted from the end,
// -1 the last page) and box (PDF points, origin at the
// visible page's bottom-left corner, as the page is shown) make it visible. With
// `free_name_from_base`, the name is only a base: the first free `<prefix><n>` among the
// document's signature fields is taken (read from the document being signed, so the input is
// opened once). `existing`: the name is of an unsigned signature field of the document, which
// is signed where its widget stands (page and box are then not given).
struct NewFieldSpec {
  std::string name;
  std::optional<int> page;
  std::optional<PdfBox> box;
  bool existing = false;
  bool free_name_from_base = false;
};

class PdfSigner {
 public:
  PdfSigner(SignatureMetadata metadata, Signer& signer, std::shared_ptr<Timestamper> timestamper,
            std::optional<StampStyle> stamp, NewFieldSpec field);

  // Appends the signature to a copy of `input` (the file `doc` was read from) on `out`. The
  // output is complete when this returns, and read back: every signature added verifies (see
  // read_back.h); the caller commits it. Throws PdfSigningError,
  // PdfStrictReadError (strict mode), or the signer's and time-stamper's errors.
  void sign_and_write(PdfDocument& doc, std::FILE* input, AtomicOutput& out);
  // The same, with the input's bytes copied into `out` by `copy`, started before `doc` was
  // read; the update is written once the copy has ended.
  void sign_and_write(PdfDocument& doc, BackgroundCopy& copy, AtomicOutput& out);

  // Whether the key has been asked to sign (and so the time-stamp authority may have been
  // asked too): from then on a failure is never a reason to read the input again.
  bool key_used() const { return key_used_; }

  // Where the last attempt wrote its signature dictionaries (the signature's, then a document
  // time-stamp's), in the order written.
  const std::vector<SignaturePlace>& written() const { return written_; }

  // The name of the field the last attempt signed (or was about to sign).
  const std::string& field_name() const { return signed_field_name_; }

  // The clock used for /M and the stamp (tests inject a fixed one).
  void set_clock(std::function<SigningTime()> clock) { clock_ = std::move(clock); }

 private:
  void sign_and_write(PdfDocument& doc, AtomicOutput& out,
                      const std::function<CopiedInput()>& copied_input);
  void write_signed(PdfDocument& doc, AtomicOutput& out,
                    const std::function<CopiedInput()>& copied_input);
  // B-LT / B-LTA: the /DSS update and the document time-stamp update, appended to `out`
  // (reopened with the input's password when it is encrypted).
  void append_updates(AtomicOutput& out, const Bytes& cms_der, const std::string& password);

  SignatureMetadata metadata_;
  Signer& signer_;
  std::shared_ptr<Timestamper> timestamper_;
  std::optional<StampStyle> stamp_;
  NewFieldSpec field_;
  std::function<SigningTime()> clock_ = signing_time_now;
  bool key_used_ = false;
  std::string signed_field_name_;
  std::vector<SignaturePlace> written_;
};

}  // namespace pades_core::engine
