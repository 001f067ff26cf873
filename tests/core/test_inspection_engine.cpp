// Our own signatures read back at every level: the records, and the reader's integrity check
// agreeing with the writer (digest and coverage of every signature and document time-stamp).
#include <gtest/gtest.h>

#include "engine/verify/signature_reader.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"

namespace {

using pades_core::engine::Coverage;
using pades_core::engine::coverage_name;
using pades_core::engine::SignatureReader;
using velmora_test::fixture;

std::string sign_at(const velmora_test::TempDir& dir, const std::string& level,
                    const std::string& input) {
  pades_core::CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = fixture("P12_EC");
  cert.pkcs12_pass = fixture("P12_EC_PASS");
  pades_core::SignConfig sign;
  sign.pades_level = level;
  sign.tsa_url = fixture("TSA_URL");
  sign.visible = false;
  sign.reason = "Provjera čitanja";
  static int count = 0;
  const std::string output = dir.file(level + "-" + std::to_string(++count) + ".pdf");
  pades_core::sign_pdf(input, output, cert, sign);
  // Readers we did not write accept the file too.
  const auto check = velmora_test::run_command({"qpdf", "--check", output});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const auto listed = velmora_test::run_command({"pdfsig", output});
  EXPECT_NE(listed.output.find("Signature Field Name: Potpis1"), std::string::npos)
      << listed.output;
  return output;
}

struct LevelCase {
  const char* level;
  bool has_timestamp;
  bool document_timestamp;
};

class OwnSignatures : public testing::TestWithParam<LevelCase> {};

TEST_P(OwnSignatures, ReadBackWithIntactDigestsAndWholeCoverage) {
  const LevelCase& c = GetParam();
  velmora_test::TempDir dir;
  const std::string path = sign_at(dir, c.level, velmora_test::data_file("classic.pdf"));

  const auto records = pades_core::verify_pdf(path);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), c.document_timestamp ? 2u : 1u);
  const pades_core::SignatureInfo& sig = records->front();
  EXPECT_EQ(sig.field, "Potpis1");
  EXPECT_NE(sig.signer.find("POTPIS"), std::string::npos) << sig.signer;
  EXPECT_EQ(sig.algo, "EC");
  EXPECT_EQ(sig.reason, "Provjera čitanja");
  EXPECT_EQ(sig.subfilter, "ETSI.CAdES.detached");
  EXPECT_NE(sig.when, "");
  EXPECT_EQ(sig.has_timestamp, c.has_timestamp);
  EXPECT_EQ(sig.ts_time.empty(), !c.has_timestamp);
  EXPECT_EQ(sig.covers_whole_doc, std::optional<bool>(true));
  if (c.document_timestamp) {
    const pades_core::SignatureInfo& doc_ts = records->back();
    EXPECT_EQ(doc_ts.subfilter, "ETSI.RFC3161");
    EXPECT_TRUE(doc_ts.has_timestamp);
    EXPECT_NE(doc_ts.ts_time, "");
    EXPECT_NE(doc_ts.signer, "");
    EXPECT_EQ(doc_ts.covers_whole_doc, std::optional<bool>(true));
  }

  // The writer's byte ranges and digests, checked by the reader. The last signature covers the
  // whole file, unless the validation data of B-LT follow it in an update of their own; every
  // other one covers its revision.
  SignatureReader reader(path);
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), records->size());
  for (size_t i = 0; i < sigs.size(); ++i) {
    const auto integrity = sigs[i].integrity();
    EXPECT_TRUE(integrity.digest_matches) << c.level << " signature " << i;
    const bool whole_file = i + 1 == sigs.size() && std::string(c.level) != "B-LT";
    EXPECT_EQ(coverage_name(integrity.coverage),
              coverage_name(whole_file ? Coverage::EntireFile : Coverage::EntireRevision))
        << c.level << " signature " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Inspection, OwnSignatures,
                         testing::Values(LevelCase{"B-B", false, false},
                                         LevelCase{"B-T", true, false},
                                         LevelCase{"B-LT", true, false},
                                         LevelCase{"B-LTA", true, true}),
                         [](const auto& info) {
                           std::string name = info.param.level;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// Two of our signatures in a row: both cover their revision, and the first one's digest still
// matches after the second update was appended.
TEST(Inspection, OwnSecondSignatureLeavesTheFirstIntact) {
  velmora_test::TempDir dir;
  const std::string first = sign_at(dir, "B-T", velmora_test::data_file("classic.pdf"));
  const std::string second = sign_at(dir, "B-B", first);
  const auto records = pades_core::verify_pdf(second);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(records->at(0).field, "Potpis1");
  EXPECT_EQ(records->at(1).field, "Potpis2");
  EXPECT_TRUE(records->at(0).has_timestamp);
  EXPECT_FALSE(records->at(1).has_timestamp);
  SignatureReader reader(second);
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0].integrity().coverage, Coverage::EntireRevision);
  EXPECT_TRUE(sigs[0].integrity().digest_matches);
  EXPECT_EQ(sigs[1].integrity().coverage, Coverage::EntireFile);
  EXPECT_TRUE(sigs[1].integrity().digest_matches);
}

}  // namespace
