// The read-back before a signing commits: the finished file is read as any reader would, and
// every signature the signing added must be intact and verify. Files spoiled in each way are
// refused with their reason; an engine whose time-stamp token stamps something else commits
// nothing.
#include "engine/sign/read_back.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/net/rfc3161_timestamper.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/pdf_signer.h"
#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "src/signer_factory.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace pades_core::engine;
using namespace velmora_test;

namespace {

SignConfig invisible(const char* level) {
  SignConfig s;
  s.pades_level = level;
  s.tsa_url = fixture("TSA_URL");
  s.visible = false;
  return s;
}

// The message of check_written_signatures, or "" when it accepts the file.
std::string refusal(const std::string& path, size_t input_size, size_t expected) {
  try {
    check_written_signatures(path, input_size, expected);
  } catch (const PdfSigningError& e) {
    return e.what();
  }
  return "";
}

// One hex digit of the file changed to another.
void flip_hex_digit(std::string& pdf, size_t at) { pdf[at] = pdf[at] == '0' ? '1' : '0'; }

struct Spoil {
  const char* name;
  std::function<void(std::string& pdf, size_t input_size)> spoil;
  size_t expected;
  const char* words;  // "" when the file is accepted
};

class ReadBack : public testing::TestWithParam<Spoil> {};

TEST_P(ReadBack, RefusesWhatDoesNotVerify) {
  TempDir dir;
  const std::string input = data_file("signed.pdf");  // the input's own signature is not ours
  const size_t input_size = read_file(input).size();
  sign_pdf(input, dir.file("out.pdf"), p12_rsa(), invisible("B-T"));
  std::string pdf = read_file(dir.file("out.pdf"));
  GetParam().spoil(pdf, input_size);
  write_file(dir.file("spoiled.pdf"), pdf);
  const std::string text = refusal(dir.file("spoiled.pdf"), input_size, GetParam().expected);
  if (std::string(GetParam().words).empty()) {
    EXPECT_EQ(text, "");
    return;
  }
  EXPECT_NE(text.find("Provjera potpisa u upravo napisanom fajlu nije uspjela"), std::string::npos)
      << text;
  EXPECT_NE(text.find(GetParam().words), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Spoils, ReadBack,
                         testing::Values(Spoil{"untouched", [](std::string&, size_t) {}, 1, ""},
                                         Spoil{"a_signature_missing", [](std::string&, size_t) {},
                                               2, "očekivano novih potpisa: 2, pročitano: 1"},
                                         Spoil{"signed_byte_changed",
                                               [](std::string& pdf, size_t input_size) {
                                                 // The year of /M in the new signature dictionary.
                                                 const size_t at = pdf.find("/M (D:", input_size);
                                                 ASSERT_NE(at, std::string::npos);
                                                 pdf[at + 6] = pdf[at + 6] == '2' ? '3' : '2';
                                               },
                                               1, "sažetak potpisanih bajtova polja „Potpis2“"},
                                         Spoil{"signature_value_changed",
                                               [](std::string& pdf, size_t) {
                                                 // The signature value precedes the time-stamp
                                                 // token (the unsigned attribute, at the end of the
                                                 // CMS): a digit 300 bytes before the token starts.
                                                 const SignedRange r = byte_ranges(pdf).back();
                                                 const std::string der = contents_der(pdf, r);
                                                 const size_t token = der.rfind(std::string(
                                                     "\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01"
                                                     "\x09\x10\x02\x0e",
                                                     13));
                                                 ASSERT_NE(token, std::string::npos);
                                                 flip_hex_digit(pdf, r.b + 1 + 2 * (token - 100));
                                               },
                                               1, "vrijednost potpisa polja „Potpis2“"},
                                         Spoil{"timestamp_token_changed",
                                               [](std::string& pdf, size_t) {
                                                 // A byte of the token's TSTInfo (its serial, near
                                                 // the end): the token no longer verifies.
                                                 const SignedRange r = byte_ranges(pdf).back();
                                                 const std::string der = contents_der(pdf, r);
                                                 flip_hex_digit(pdf,
                                                                r.b + 1 + 2 * (der.size() - 300));
                                               },
                                               1, "vremenski žig potpisa „Potpis2“ ne pokriva"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A time-stamper that hands out genuine tokens of the test TSA, from its `foreign_from`-th
// token on over another digest than the one asked for.
class ForeignTokens : public Timestamper {
 public:
  explicit ForeignTokens(int foreign_from) : real_(fixture("TSA_URL")), from_(foreign_from) {}
  Bytes timestamp_token(std::span<const unsigned char> digest) override {
    Bytes asked(digest.begin(), digest.end());
    if (++count_ >= from_) asked[0] ^= 0x01;
    return real_.timestamp_token(asked);
  }
  size_t max_token_size() const override { return real_.max_token_size(); }

 private:
  Rfc3161Timestamper real_;
  int from_;
  int count_ = 0;
};

// The engine commits nothing when a token does not stamp what it should: the signature
// time-stamp (B-T), or the document time-stamp over the file (B-LTA's last update).
TEST(ReadBackInTheEngine, ForeignTokenCommitsNothing) {
  struct Case {
    bool archive;
    int foreign_from;
    const char* words;
  };
  for (const Case& c : {Case{false, 1, "vremenski žig potpisa „Potpis1“ ne pokriva"},
                        Case{true, 2, "sažetak potpisanih bajtova polja „ArhivskiZig1“"}}) {
    TempDir dir;
    const std::string input = data_file("classic.pdf");
    const std::string before = read_file(input);
    BuiltSigner built = build_signer(p12_rsa());
    SignatureMetadata m;
    m.field_name = "Potpis1";
    m.archive_timestamp = c.archive;
    PdfSigner engine(m, *built.signer, std::make_shared<ForeignTokens>(c.foreign_from),
                     std::nullopt, NewFieldSpec{"Potpis1", {}, {}});
    try {
      FilePtr in(open_file(input, "rb"));
      auto doc = PdfDocument::open(input, in.get(), ParseMode::Strict);
      AtomicOutput out(dir.file("out.pdf"));
      engine.sign_and_write(*doc, in.get(), out);
      out.commit();
      FAIL() << c.words << ": committed";
    } catch (const PdfSigningError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.words;
    EXPECT_EQ(read_file(input), before);
  }
}

}  // namespace
