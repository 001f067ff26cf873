// An incremental update of an encrypted document continues the document's encryption: every
// string and stream it adds or rewrites is encrypted with the document's key and method (RC4,
// AES-128 or AES-256, as the file's security handler says), while the cross-reference stream
// and a signature's /Contents stay in clear text as readers expect. The ciphers and the
// per-object keys are qpdf's.
#pragma once

#include <qpdf/QPDF.hh>

#include <memory>
#include <string>
#include <string_view>

namespace pades_core::engine {

class UpdateEncryption {
 public:
  // The document's encryption as an update continues it; null for a document in clear text.
  // Throws PdfSigningError for a security handler that qpdf read but we cannot write for.
  static std::shared_ptr<const UpdateEncryption> of(QPDF& q);
  ~UpdateEncryption();

  // An object's body (PDF syntax, a stream's data included) with its strings and its stream
  // data encrypted for object `number`, generation `generation`; a stream's /Length follows.
  std::string encrypt_object(int number, int generation, std::string_view body) const;
  // A fragment of PDF syntax (part of a dictionary) with its strings encrypted.
  std::string encrypt_strings(int number, int generation, std::string_view fragment) const;

 private:
  UpdateEncryption() = default;
  std::string encrypt(QPDF::encryption_method_e method, int number, int generation,
                      std::string_view clear) const;

  std::string key_;  // the document's file key
  int v_ = 0, r_ = 0;
  QPDF::encryption_method_e strings_ = QPDF::e_none;
  QPDF::encryption_method_e streams_ = QPDF::e_none;
};

// Refuses (PdfSigningError) to sign an encrypted document whose permissions forbid filling in
// form fields, signature fields included: /P bit 9 (bit 6 for revision 2 security handlers).
// The owner password lifts the restriction.
void ensure_signing_permitted(QPDF& q);

}  // namespace pades_core::engine
