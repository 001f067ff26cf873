// Error types of the signing core. Every failure that leaves the core is a pades_core::Error
// (or a std::exception from a library underneath); the window shows "Kind: message".
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace pades_core {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message,
                 std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  // The kind name that stands before the message in an error text.
  virtual std::string kind() const { return "RuntimeError"; }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

#define PADES_CORE_ERROR_KIND(Name, Base)                                       \
  class Name : public Base {                                                    \
   public:                                                                      \
    explicit Name(const std::string& message,                                   \
                  std::source_location where = std::source_location::current()) \
        : Base(message, where) {}                                               \
    std::string kind() const override { return #Name; }                         \
  };

// Bad input that the core detects itself (unknown key source mode, missing TSA URL, bad hex).
PADES_CORE_ERROR_KIND(ConfigError, Error)
// A PKCS#11 call failed; the message carries the CKR_ name of the return value.
PADES_CORE_ERROR_KIND(Pkcs11Error, Error)
// A PKCS#12 file could not be opened or holds no usable key.
PADES_CORE_ERROR_KIND(Pkcs12Error, Error)
// The PDF signing engine failed (reading, writing, CMS assembly).
PADES_CORE_ERROR_KIND(PdfSigningError, Error)
// Strict parsing refused the input (hybrid reference file, broken xref, parser warning).
PADES_CORE_ERROR_KIND(PdfStrictReadError, PdfSigningError)
// The PDF needs a password to be opened, or the one given is wrong.
PADES_CORE_ERROR_KIND(PdfPasswordError, PdfSigningError)
// The time-stamp authority could not be reached or gave an unusable reply.
PADES_CORE_ERROR_KIND(TimestampError, Error)
// OCSP, CRL or certificate retrieval failed, or a certificate is revoked.
PADES_CORE_ERROR_KIND(RevocationError, Error)
// A document is not extended: it holds no signature, or one of its signatures does not hold
// (extending would not repair it).
PADES_CORE_ERROR_KIND(ExtensionRefused, Error)
// The user stopped the signing (SignConfig::cancel); nothing was written.
PADES_CORE_ERROR_KIND(SigningCancelled, Error)

#undef PADES_CORE_ERROR_KIND

// "Kind: message" for any exception: the error text that the window shows and explains.
std::string error_text(const std::exception& e);

// Kind, message, file:line and function of the failure, then each nested cause on its own
// lines. For the log file only.
std::string full_diagnostic(const std::exception& e);

}  // namespace pades_core
