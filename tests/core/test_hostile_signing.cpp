// Signing against services that misbehave on purpose (tests/fixtures/hostile_server.py, started
// for this suite by hostile.sh beside the test environment) and against hostile input: one table.
// Each case ends within the signing's network budget, with the expected kind of error and no
// file, or with a signed file that qpdf, pdfsig and our own reader accept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace velmora_test;

namespace {

// The hostile server's folder and values (hostile.env), for the whole suite.
struct Hostile {
  TempDir dir;
  std::string env;
  std::string value(const std::string& key) const {
    const auto at = env.find("\n" + key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 2;
    return env.substr(start, env.find('\n', start) - start);
  }
};
Hostile* hostile = nullptr;

std::string script() {
  return std::string(std::getenv("VELMORA_SOURCE_DIR")) + "/tests/fixtures/hostile.sh";
}

class HostileSigning : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    hostile = new Hostile;
    const auto r = run_command({"bash", script(), "start", hostile->dir.path(), fixture_dir()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    hostile->env = "\n" + read_file(hostile->dir.file("hostile.env"));
  }
  static void TearDownTestSuite() {
    run_command({"bash", script(), "stop", hostile->dir.path()});
    delete hostile;
    hostile = nullptr;
  }
};

// The network budget of the failing cases: every hostile wait is far longer (90 s).
constexpr int kBudget = 4;

struct Case {
  const char* name;
  const char* level;
  std::string (*tsa)();                // the TSA's URL
  std::optional<const char*> p12_key;  // the signer's PKCS#12 file in hostile.env; else RSA
  const char* kind;                    // expected error kind; "" for success
  const char* words;                   // in the error text
};

std::string good_tsa() { return fixture("TSA_URL"); }
std::string tsa(const char* mode) { return hostile->value("HOSTILE_URL") + "/tsa/" + mode; }

const Case kCases[] = {
    {"aia_loop", "B-LT", good_tsa, "P12_AIA_LOOP", "RevocationError", "'Loop Leaf'"},
    {"aia_endless_chain", "B-LT", good_tsa, "P12_AIA_ENDLESS", "RevocationError", "'Endless Leaf'"},
    {"aia_hanging", "B-LT", good_tsa, "P12_AIA_HANG", "RevocationError", "'Hang Leaf'"},
    {"tsa_50mb_reply", "B-T", [] { return tsa("huge"); }, {}, "TimestampError", "larger than"},
    {"tsa_trickling", "B-T", [] { return tsa("trickle"); }, {}, "TimestampError", "timed out"},
    {"tsa_self_signed_not_tsa",
     "B-T",
     [] { return tsa("selfsigned"); },
     {},
     "TimestampError",
     "not for time-stamping"},
    {"tsa_wrong_imprint",
     "B-T",
     [] { return tsa("imprint"); },
     {},
     "TimestampError",
     "nonce or imprint"},
    {"tsa_gentime_five_years_old",
     "B-T",
     [] { return tsa("old"); },
     {},
     "TimestampError",
     "genTime"},
    {"tsa_20kb_token", "B-T", [] { return tsa("big20k"); }, {}, "", ""},
    {"tsa_redirect_to_file",
     "B-T",
     [] { return tsa("redirect-file"); },
     {},
     "TimestampError",
     "file"},
    {"ocsp_old_without_nonce", "B-LT", good_tsa, "P12_OCSP_OLD", "RevocationError",
     "response is outside its validity period"},
    {"ocsp_for_another_serial", "B-LT", good_tsa, "P12_OCSP_OTHER", "RevocationError",
     "does not name the certificate"},
    {"crl_expired", "B-LT", good_tsa, "P12_CRL_EXPIRED", "RevocationError", "past its nextUpdate"},
    {"reason_with_byterange", "B-B", good_tsa, {}, "", ""},
};

constexpr char kReason[] = "Pravila: /ByteRange [ se ne mijenja";

TEST_F(HostileSigning, EveryCaseEndsInTimeWithTheExpectedResult) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = data_file("classic.pdf");
    const std::string before = read_file(input);
    const std::string output = dir.file("out.pdf");
    CertConfig cert = p12_rsa();
    if (c.p12_key) {
      cert.pkcs12_file = hostile->value(*c.p12_key);
      cert.pkcs12_pass = hostile->value("P12_PASS");
    }
    SignConfig s;
    s.pades_level = c.level;
    s.tsa_url = c.tsa();
    s.visible = false;
    s.reason = kReason;
    const bool succeeds = std::string(c.kind).empty();
    s.network_timeout_s = succeeds ? 60 : kBudget;

    const auto start = std::chrono::steady_clock::now();
    std::string kind, text;
    try {
      sign_pdf(input, output, cert, s);
    } catch (const Error& e) {
      kind = e.kind();
      text = e.what();
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Bounded by the budget, not by the server: every hostile wait lasts 90 s, so ending
    // before 80 s shows that none was sat out, however busy the machine.
    EXPECT_LT(seconds, 80);
    EXPECT_EQ(read_file(input), before);
    EXPECT_EQ(kind, c.kind) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    if (!succeeds) {
      EXPECT_TRUE(files_in(dir.path()).empty());
      continue;
    }
    expect_signed_copy(before, input, output, 1, dir.path());
    const auto infos = verify_pdf(output);
    ASSERT_TRUE(infos && infos->size() == 1);
    EXPECT_EQ(infos->front().reason, kReason);
    if (std::string(c.name) == "tsa_20kb_token") {
      // Larger than any fixed reserve of old: /Contents was sized from the TSA's real token.
      const std::string pdf = read_file(output);
      EXPECT_GT(contents_der(pdf, byte_ranges(pdf).back()).size(), 20000u);
    }
  }
}

// A time-stamp minutes away from this computer's clock is no reason to refuse it, but the
// signing says so.
TEST_F(HostileSigning, SkewedTimeStampSignsWithAWarning) {
  TempDir dir;
  SignConfig s;
  s.pades_level = "B-T";
  s.tsa_url = tsa("skewed");
  s.visible = false;
  const SignResult result = sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), s);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("razlikuje se od sata ovog računara za 10 min"),
            std::string::npos)
      << result.warnings[0];
  expect_qpdf_clean(dir.file("out.pdf"));
  expect_pdfsig_valid(dir.file("out.pdf"), 1);

  // A time-stamp on time gives no warning.
  s.tsa_url = fixture("TSA_URL");
  EXPECT_TRUE(
      sign_pdf(data_file("classic.pdf"), dir.file("ok.pdf"), p12_rsa(), s).warnings.empty());
}

}  // namespace
