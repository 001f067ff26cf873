// The signing pipeline's rules: level normalisation and what a level asks for, the TSA check
// before anything is touched, free field names, the strict-then-lenient retry rule.
#include "src/pipeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "pades_core/pades_core.h"
#include "support/fixture.h"

using namespace pades_core;
using velmora_test::TempDir;

namespace {

// One row feeds both checks of the test: `normalized` is the exact text expected back, and `needs`
// is what that normalised text must ask for. `name` only labels the generated test.
struct LevelCase {
  const char* name;
  const char* input;
  const char* normalized;
  LevelNeeds needs;
};

class LevelNormalisation : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelNormalisation, NormalisesAndSettlesNeeds) {
  const auto& c = GetParam();
  EXPECT_EQ(_normalize_level(c.input), c.normalized);
  // The needs are asked of the normalised text, not of the raw input, so a padded lower-case level
  // must end with the same flags as its plain spelling.
  EXPECT_EQ(_level_needs(_normalize_level(c.input)), c.needs);
}

// The flags build up: each level from B-T on keeps those of the level before and sets one more.
// kBB, with none set, is also what the table expects for a text that is no known level.
const LevelNeeds kBB{false, false, false}, kBT{true, false, false}, kBLT{true, true, false},
    kBLTA{true, true, true};

// For " pades-b-lt ", upper-casing and dropping PADES leave a hyphen in front of B-LT, so
// separators at the ends must go after that word does. Spaces, hyphens and underscores are cut at
// the ends only: "b_t" becomes "B_T", which matches no level and needs nothing. A tab is not cut,
// and a text with nothing left becomes B-B.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelNormalisation,
    testing::Values(LevelCase{"plain_bb", "B-B", "B-B", kBB},
                    LevelCase{"plain_bt", "B-T", "B-T", kBT},
                    LevelCase{"lower_padded_blt", " pades-b-lt ", "B-LT", kBLT},
                    LevelCase{"mixed_case_blta", "PAdES-B-LTA", "B-LTA", kBLTA},
                    LevelCase{"empty", "", "B-B", kBB},
                    LevelCase{"only_separators", "-_ -", "B-B", kBB},
                    LevelCase{"pades_inside", "B-PADEST", "B-T", kBT},
                    LevelCase{"lt_without_b", "LT", "LT", kBB},
                    LevelCase{"underscore_inside", "b_t", "B_T", kBB},
                    LevelCase{"tab_stays", "\tB-T", "\tB-T", kBB},
                    LevelCase{"underscores_at_ends", "__b-lta__", "B-LTA", kBLTA}),
    [](const auto& info) { return std::string(info.param.name); });

// `message` is compared whole, and it holds the normalised level: " pades-b-lta" must be reported
// as B-LTA.
struct TsaCase {
  const char* name;
  const char* level;
  const char* message;
};

class TsaRequired : public testing::TestWithParam<TsaCase> {};

// The refusal comes before any file, token or network is touched: the input does not exist
// and the signer builder must never run.
TEST_P(TsaRequired, RefusesBeforeAnythingIsTouched) {
  TempDir dir;
  SignConfig sign;
  sign.pades_level = GetParam().level;
  sign.tsa_url = "";
  bool built = false;
  try {
    _sign_pdf_with(dir.file("missing.pdf"), dir.file("out.pdf"), CertConfig{}, sign,
                   [&](const CertConfig&) -> BuiltSigner {
                     // Set before the throw, so a call of the builder is noted even if the
                     // pipeline turns the exception into another kind.
                     built = true;
                     throw std::runtime_error("must not be called");
                   });
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_FALSE(built);
  // Covers temporary files as well as out.pdf, since the folder must hold nothing at all.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, TsaRequired,
    testing::Values(
        TsaCase{"bt", "B-T", "PAdES nivo B-T zahtijeva TSA URL (kvalifikovani vremenski žig)."},
        TsaCase{"blta_blank", " pades-b-lta",
                "PAdES nivo B-LTA zahtijeva TSA URL (kvalifikovani vremenski žig)."},
        TsaCase{"blt", "b-lt", "PAdES nivo B-LT zahtijeva TSA URL (kvalifikovani vremenski žig)."}),
    [](const auto& info) { return std::string(info.param.name); });

// A minimal PDF whose form holds signature fields with the given names (empty ones).
std::string pdf_with_signature_fields(const std::vector<std::string>& names) {
  // Position decides the object number: entry i is written as object i + 1. Catalog, page tree and
  // page must therefore stay first as 1, 2 and 3, because the references to them are fixed text.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + [&] {
    std::string refs;
    // Fields start at object 4, so two names give "4 0 R 5 0 R ". Putting another object before
    // the fields would mean changing this 4.
    for (size_t i = 0; i < names.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
    return refs;
  }() + "] >> >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // Names go into the PDF string unescaped, so a row must not use backslashes or unbalanced
  // parentheses. Without a /V entry the field counts as unsigned.
  for (const auto& n : names)
    objects.push_back("<< /FT /Sig /T (" + n +
                      ") /Type /Annot /Subtype /Widget /Rect [0 0 0 0] >>");
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte offset of its "N 0 obj" line, as the
    // cross-reference table requires.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The extra entry is object 0, the head of the free list. Two names make five objects, hence "0
  // 6" here and /Size 6 in the trailer.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    // A cross-reference entry is exactly 20 bytes, which is why a space stands before the newline;
    // with the terminating zero it takes 21 of the 24 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct NameCase {
  const char* name;
  std::vector<std::string> fields;
  const char* base;
  const char* expected;
};

class UniqueFieldName : public testing::TestWithParam<NameCase> {};

TEST_P(UniqueFieldName, PicksTheFirstFreeNumber) {
  TempDir dir;
  const std::string path = dir.file("in.pdf");
  velmora_test::write_file(path, pdf_with_signature_fields(GetParam().fields));
  // A set, because the order of the fields in the form does not matter to the comparison.
  std::set<std::string> expected_set(GetParam().fields.begin(), GetParam().fields.end());
  EXPECT_EQ(_existing_field_names(path), expected_set);
  EXPECT_EQ(_unique_field_name(path, GetParam().base), GetParam().expected);
}

// Digits at the end of the base are dropped and counting starts at 1: "Sig12" becomes "Sig" and
// gives Sig1. With Potpis1 and Potpis3 taken, the gap at 2 is filled. A base with nothing left,
// such as "123", falls back to Potpis.
INSTANTIATE_TEST_SUITE_P(
    Names, UniqueFieldName,
    testing::Values(NameCase{"both_taken", {"Potpis1", "Potpis2"}, "Potpis1", "Potpis3"},
                    NameCase{"only_second", {"Potpis2"}, "Potpis1", "Potpis1"},
                    NameCase{"gap", {"Potpis1", "Potpis3"}, "Potpis1", "Potpis2"},
                    NameCase{"base_without_digits", {}, "Potpis", "Potpis1"},
                    NameCase{"digits_stripped", {}, "Sig12", "Sig1"},
                    NameCase{"empty_base", {}, "", "Potpis1"},
                    NameCase{"digits_only_base", {"Sig1"}, "123", "Potpis1"},
                    NameCase{"never_the_base_itself", {}, "Signature", "Signature1"},
                    NameCase{"case_sensitive", {"potpis1"}, "Potpis1", "Potpis1"},
                    NameCase{"no_fields", {}, "Potpis1", "Potpis1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read counts as one without fields rather than raising an error, so the
// name search still ends at number 1.
TEST(UniqueFieldName, UnreadableInputGivesTheDefault) {
  TempDir dir;
  velmora_test::write_file(dir.file("junk.pdf"), "not a pdf at all");
  EXPECT_TRUE(_existing_field_names(dir.file("junk.pdf")).empty());
  EXPECT_TRUE(_existing_field_names(dir.file("missing.pdf")).empty());
  EXPECT_EQ(_unique_field_name(dir.file("missing.pdf")), "Potpis1");
}

TEST(UniqueFieldName, FieldsUnderKidsHaveQualifiedNames) {
  const auto names = _existing_field_names(velmora_test::data_file("form_kids.pdf"));
  // A child's name is joined to its parent's with a dot, and the parent Odobrenja is not listed by
  // itself.
  EXPECT_EQ(names, (std::set<std::string>{"Odobrenja.Sef", "Odobrenja.Direktor"}));
}

// `raise` throws the concrete type itself, so the rule sees the real kind behind the
// std::exception reference. It has to throw, since the check sits in the handler.
struct RetryCase {
  const char* name;
  std::function<void()> raise;
  bool retried;
};

class RetryRule : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryRule, DecidesByKindOrMessage) {
  try {
    GetParam().raise();
  } catch (const std::exception& e) {
    EXPECT_EQ(_is_strict_read_failure(e), GetParam().retried);
  }
}

// The strict kind is enough whatever its text; otherwise words decide, regardless of case.
// "strict" needs "mode" after it, so "strictly speaking" is not retried. Token, time-stamp and
// revocation errors are not retried even when their text holds such a word, as an address like
// hybrid.example can bring one in by chance.
INSTANTIATE_TEST_SUITE_P(
    Failures, RetryRule,
    testing::Values(
        RetryCase{"strict_kind", [] { throw PdfStrictReadError("x"); }, true},
        RetryCase{"hybrid_capital", [] { throw PdfSigningError("Hybrid reference"); }, true},
        RetryCase{"strict_mode_words", [] { throw std::runtime_error("read in STRICT MODE"); },
                  true},
        RetryCase{"clobber", [] { throw Error("would clobber"); }, true},
        RetryCase{"other_signing_error", [] { throw PdfSigningError("appears to be filled"); },
                  false},
        RetryCase{"pin", [] { throw Pkcs11Error("C_Login: CKR_PIN_INCORRECT"); }, false},
        RetryCase{"strict_without_mode", [] { throw Error("strictly speaking"); }, false},
        RetryCase{"tsa_address_with_hybrid",
                  [] { throw TimestampError("TSA http://hybrid.example/: connection refused"); },
                  false},
        RetryCase{"revocation_with_strict_mode",
                  [] { throw RevocationError("OCSP http://ocsp/strict mode: timed out"); }, false},
        RetryCase{"token_with_clobber", [] { throw Pkcs11Error("clobber: CKR_DEVICE_ERROR"); },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
