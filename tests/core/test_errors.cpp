/*
 * Checks the two texts made from an exception: a short one with the kind name before the message,
 * and a longer diagnostic that also names the source file and the nested cause.
 */
#include <gtest/gtest.h>

#include "pades_core/errors.h"

using namespace pades_core;

TEST(ErrorText, KindNameThenMessage) {
  EXPECT_EQ(error_text(PdfStrictReadError("hybrid reference file")),
            "PdfStrictReadError: hybrid reference file");
  EXPECT_EQ(error_text(ConfigError("x")), "ConfigError: x");
  EXPECT_EQ(error_text(std::runtime_error("plain")), "RuntimeError: plain");
}

TEST(FullDiagnostic, NamesPlaceAndNestedCause) {
  try {
    try {
      throw Pkcs11Error("C_Login: CKR_PIN_INCORRECT");
    } catch (...) {
      std::throw_with_nested(PdfSigningError("signing failed"));
    }
  } catch (const std::exception& e) {
    const std::string d = full_diagnostic(e);
    EXPECT_NE(d.find("PdfSigningError: signing failed"), std::string::npos) << d;
    // Only the file name and its colon are matched, so renaming this file breaks the check.
    EXPECT_NE(d.find("test_errors.cpp:"), std::string::npos) << d;
    EXPECT_NE(d.find("Pkcs11Error: C_Login: CKR_PIN_INCORRECT"), std::string::npos) << d;
  }
}
