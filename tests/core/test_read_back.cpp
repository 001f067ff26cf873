// The read-back before a signing commits: every signature dictionary the signing wrote is read
// from the finished file where the writer put it, and must be intact, cover the file and
// verify. Files spoiled in each way are refused with their reason; an engine whose time-stamp
// token stamps something else commits nothing.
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

// The message of check_written_signatures, or "" when it accepts the file.
std::string refusal(const std::string& path, size_t size,
                    const std::vector<SignaturePlace>& written) {
  try {
    check_written_signatures(path, size, written);
  } catch (const PdfSigningError& e) {
    return e.what();
  }
  return "";
}

// One hex digit of the file changed to another.
void flip_hex_digit(std::string& pdf, size_t at) { pdf[at] = pdf[at] == '0' ? '1' : '0'; }

// The engine signs `input` at B-T into `output` (committed) and tells where it wrote the
// signature dictionary.
std::vector<SignaturePlace> sign_b_t(const std::string& input, const std::string& output) {
  BuiltSigner built = build_signer(p12_rsa());
  SignatureMetadata m;
  m.field_name = "Potpis2";
  PdfSigner engine(m, *built.signer, std::make_shared<Rfc3161Timestamper>(fixture("TSA_URL")),
                   std::nullopt, NewFieldSpec{"Potpis2", {}, {}});
  FilePtr in(open_file(input, "rb"));
  auto doc = PdfDocument::open(input, in.get(), ParseMode::Strict);
  AtomicOutput out(output);
  engine.sign_and_write(*doc, in.get(), out);
  out.commit();
  return engine.written();
}

struct Spoil {
  const char* name;
  // Spoils the signed file, the places the check is given or the size it was told of.
  std::function<void(std::string& pdf, std::vector<SignaturePlace>& written, size_t& size)> spoil;
  const char* words;  // "" when the file is accepted
};

class ReadBack : public testing::TestWithParam<Spoil> {};

TEST_P(ReadBack, RefusesWhatDoesNotVerify) {
  TempDir dir;
  const std::string input = data_file("signed.pdf");  // the input's own signature is not ours
  std::vector<SignaturePlace> written = sign_b_t(input, dir.file("out.pdf"));
  ASSERT_EQ(written.size(), 1u);
  expect_qpdf_clean(dir.file("out.pdf"));
  expect_pdfsig_valid(dir.file("out.pdf"), 2);
  std::string pdf = read_file(dir.file("out.pdf"));
  size_t size = pdf.size();
  EXPECT_EQ(pdf.substr(written[0].begin, 13), "<< /Type /Sig");
  GetParam().spoil(pdf, written, size);
  write_file(dir.file("spoiled.pdf"), pdf);
  const std::string text = refusal(dir.file("spoiled.pdf"), size, written);
  if (std::string(GetParam().words).empty()) {
    EXPECT_EQ(text, "");
    return;
  }
  EXPECT_NE(text.find("Provjera potpisa u upravo napisanom fajlu nije uspjela"), std::string::npos)
      << text;
  EXPECT_NE(text.find(GetParam().words), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Spoils, ReadBack,
    testing::Values(
        Spoil{"untouched", [](std::string&, std::vector<SignaturePlace>&, size_t&) {}, ""},
        Spoil{"place_inside_the_dictionary",
              [](std::string&, std::vector<SignaturePlace>& written, size_t&) {
                written[0].begin += 3;
              },
              "nema rječnika potpisa"},
        Spoil{"place_beyond_the_file",
              [](std::string& pdf, std::vector<SignaturePlace>& written, size_t&) {
                written[0].end = pdf.size() + 1;
              },
              "izvan fajla"},
        Spoil{"signed_byte_changed",
              [](std::string& pdf, std::vector<SignaturePlace>& written, size_t&) {
                // The year of /M in the new signature dictionary.
                const size_t at = pdf.find("/M (D:", written[0].begin);
                ASSERT_NE(at, std::string::npos);
                pdf[at + 6] = pdf[at + 6] == '2' ? '3' : '2';
              },
              "sažetak potpisanih bajtova polja „Potpis2“"},
        Spoil{"bytes_appended",
              [](std::string& pdf, std::vector<SignaturePlace>&, size_t&) { pdf += "% more\n"; },
              "a napisano je"},
        Spoil{"dictionary_moved_to_the_end",
              [](std::string& pdf, std::vector<SignaturePlace>& written, size_t& size) {
                // The signature's own dictionary appended once more after the file: the
                // signature there does not cover the file around it.
                const SignaturePlace& own = written[0];
                const size_t at = pdf.size();
                pdf += pdf.substr(own.begin, own.end - own.begin);
                written[0] = {own.field_name, at, pdf.size()};
                size = pdf.size();
              },
              "ne obuhvataju cijeli dokument"},
        Spoil{"signature_value_changed",
              [](std::string& pdf, std::vector<SignaturePlace>&, size_t&) {
                // The signature value precedes the time-stamp token (the unsigned
                // attribute, at the end of the CMS): a digit 100 bytes before the token
                // starts.
                const SignedRange r = byte_ranges(pdf).back();
                const std::string der = contents_der(pdf, r);
                const size_t token = der.rfind(
                    std::string("\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01\x09\x10\x02\x0e", 13));
                ASSERT_NE(token, std::string::npos);
                flip_hex_digit(pdf, r.b + 1 + 2 * (token - 100));
              },
              "vrijednost potpisa polja „Potpis2“"},
        Spoil{"timestamp_token_changed",
              [](std::string& pdf, std::vector<SignaturePlace>&, size_t&) {
                // A byte of the token's TSTInfo (its serial, near the end): the token
                // no longer verifies.
                const SignedRange r = byte_ranges(pdf).back();
                const std::string der = contents_der(pdf, r);
                flip_hex_digit(pdf, r.b + 1 + 2 * (der.size() - 300));
              },
              "vremenski žig potpisa „Potpis2“ ne pokriva"}),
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
