// Signing and verification through the public API with nothing but the core in the test's
// process, so that the same test runs on Windows: PKCS#12 signing at every level against the
// test TSA, OCSP responder and CRL server, the stamp with the shipped font and with a font under
// the Windows folder that WINDIR names, folder and file names with č, ć, š, đ and ž (document,
// signed copy and trust file), and an output that replaces an existing file. Each signed file
// is checked by qpdf and pdfsig here, or, with VELMORA_SIGNED_COPIES set (where those tools
// cannot run), kept in that folder under the case's name for checking outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/base/utf8_path.h"
#include "pades_core/pades_core.h"
#include "pades_core/signature_info.h"
#include "signing_checks.h"
#include "src/stamp.h"
#include "support/environment.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace velmora_test;
using pades_core::engine::environment_text;
using pades_core::engine::utf8_path;

namespace {

const std::string kLetters = "čćšđž";

// The checks of tools we did not write, here or later outside.
// `later_updates`: validation data or a document time-stamp follow the signature.
void check_signed_file(const std::string& path, const std::string& case_name, size_t signatures,
                       bool later_updates = false) {
  if (const std::optional<std::string> keep = environment_text("VELMORA_SIGNED_COPIES")) {
    std::filesystem::copy_file(utf8_path(path), utf8_path(*keep + "/" + case_name + ".pdf"),
                               std::filesystem::copy_options::overwrite_existing);
    return;
  }
  expect_qpdf_clean(path);
  if (later_updates)
    expect_pdfsig_valid_before_updates(path, signatures);
  else
    expect_pdfsig_valid(path, signatures);
}

// The input "ugovor čćšđž.pdf" in a folder "čćšđž", beside an earlier "potpisan čćšđž.pdf".
struct Documents {
  TempDir dir;
  std::string folder = dir.file(kLetters);
  std::string input = folder + "/ugovor " + kLetters + ".pdf";
  std::string output = folder + "/potpisan " + kLetters + ".pdf";
  Documents() {
    std::filesystem::create_directory(utf8_path(folder));
    write_file(input, read_file(data_file("classic.pdf")));
    write_file(output, "an earlier file of that name");
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(utf8_path(folder)))
      out.push_back(engine::utf8_text(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The test root as a trust file of the user's, kept under a name with č, ć, š, đ and ž.
VerifyOptions test_trust(const Documents& docs) {
  const std::string root = docs.folder + "/korijen " + kLetters + ".pem";
  write_file(root, read_file(fixture("ROOT_CERT")));
  VerifyOptions options;
  options.system_trust = false;
  options.trust_files = {root};
  options.offline = false;
  return options;
}

struct LevelCase {
  const char* name;
  const char* level;
  bool visible;
  size_t signatures;  // the signature and, at B-LTA, the document time-stamp
};

class PortableSigning : public testing::TestWithParam<LevelCase> {};

TEST_P(PortableSigning, SignsReplacesTheOutputAndVerifies) {
  const LevelCase& c = GetParam();
  Documents docs;
  SignConfig config;
  config.pades_level = c.level;
  config.tsa_url = fixture("TSA_URL");
  config.visible = c.visible;
  if (c.visible) config.box = PdfBox{40, 40, 240, 100};
  config.reason = "Odobreno — " + kLetters;
  sign_pdf(docs.input, docs.output, p12_rsa(), config);

  EXPECT_EQ(docs.names(), (std::vector<std::string>{"potpisan " + kLetters + ".pdf",
                                                    "ugovor " + kLetters + ".pdf"}));
  const std::string signed_bytes = read_file(docs.output);
  EXPECT_EQ(signed_bytes.compare(0, 5, "%PDF-"), 0);
  // The stamp's text is set in the font that ships beside the program.
  if (c.visible) {
    EXPECT_NE(signed_bytes.find("SourceSans3"), std::string::npos);
  }

  const auto result = verify_pdf(docs.output, test_trust(docs));
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->empty());
  const SignatureInfo& info = result->front();
  EXPECT_EQ(info.indication, "TOTAL-PASSED") << info.explanation;
  EXPECT_TRUE(info.intact && info.signature_valid && info.trusted);
  EXPECT_EQ(info.reason, config.reason);
  EXPECT_EQ(info.has_timestamp, std::string(c.level) != "B-B");
  const bool later_updates = std::string(c.level) == "B-LT" || std::string(c.level) == "B-LTA";
  check_signed_file(docs.output, std::string("level-") + c.name, c.signatures, later_updates);
}

INSTANTIATE_TEST_SUITE_P(Levels, PortableSigning,
                         testing::Values(LevelCase{"BB", "B-B", false, 1},
                                         LevelCase{"BT", "B-T", true, 1},
                                         LevelCase{"BLT", "B-LT", false, 1},
                                         LevelCase{"BLTA", "B-LTA", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A font under the Windows folder of WINDIR (a folder name with č, ć, š, đ, ž) is found when
// nothing before it exists, and the stamp embeds it. DejaVu Sans stands in for Arial.
TEST(PortableStamp, FontUnderTheWindowsFolderOfWindir) {
  Documents docs;
  const std::string windir = docs.dir.file("Prozor " + kLetters);
  std::filesystem::create_directories(utf8_path(windir + "/Fonts"));
  const std::string arial = windir + "/Fonts/arial.ttf";
  write_file(arial, read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  ScopedEnvironment set("WINDIR", windir);
  const std::optional<std::string> seen = environment_text("WINDIR");
  ASSERT_EQ(seen, std::optional<std::string>(windir));
  const std::string found =
      _first_existing_font(_font_candidates("", docs.dir.file("nema"), seen->c_str()));
  // The same file, whatever separators the candidate was joined with (Windows' are '\\').
  ASSERT_FALSE(found.empty());
  ASSERT_TRUE(std::filesystem::equivalent(utf8_path(found), utf8_path(arial))) << found;

  SignConfig config;
  config.pades_level = "B-B";
  config.visible = true;
  config.box = PdfBox{40, 40, 240, 100};
  config.font_path = found;
  sign_pdf(docs.input, docs.output, p12_rsa(), config);
  EXPECT_NE(read_file(docs.output).find("DejaVuSans"), std::string::npos);
  const auto result = verify_pdf(docs.output, test_trust(docs));
  ASSERT_TRUE(result.has_value() && !result->empty());
  EXPECT_EQ(result->front().indication, "TOTAL-PASSED") << result->front().explanation;
  check_signed_file(docs.output, "stamp-windir-font", 1);
}

}  // namespace
