// The RFC 3161 time-stamper against the local TSA of the test environment: a good token that
// OpenSSL's own verifier accepts, and every misbehaviour turned into a TimestampError whose
// text the error explanations recognise as a time-stamp or network problem.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "engine/net/rfc3161_timestamper.h"
#include "pades_core/errors.h"
#include "support/fixture.h"

using namespace pades_core;
using namespace pades_core::engine;
using velmora_test::fixture;

namespace {

// Hashes a short text, sends the digest to the address a fixture names and checks what
// Rfc3161Timestamper makes of the answer. A good token goes to disk and the openssl command
// verifies it against the original text. The faults run as a table: a row names an address and the
// words its TimestampError must contain, compared in lower case.
Bytes sha256_of(const std::string& text) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

TEST(Rfc3161Timestamper, GoodTokenVerifiesWithOpenSsl) {
  const std::string message = "signature value bytes";
  const Bytes digest = sha256_of(message);
  Rfc3161Timestamper tsa(fixture("TSA_URL"));
  const Bytes token = tsa.timestamp_token(digest);
  ASSERT_FALSE(token.empty());
  // OpenSSL checks the imprint against the data and the token's signature against the CA.
  EXPECT_LE(token.size(), tsa.max_token_size());

  velmora_test::TempDir dir;
  // Built from iterators, so zero bytes inside the DER token are kept.
  velmora_test::write_file(dir.file("token.der"), std::string(token.begin(), token.end()));
  velmora_test::write_file(dir.file("data.bin"), message);
  // -token_in says that the input is a bare token and not a whole reply. -untrusted only supplies
  // the TSA certificate for building the chain, which must end in the CA bundle.
  const auto r = velmora_test::run_command(
      {"openssl", "ts", "-verify", "-token_in", "-in", dir.file("token.der"), "-data",
       dir.file("data.bin"), "-CAfile", fixture("CA_BUNDLE"), "-untrusted", fixture("TSA_CERT")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Verification: OK"), std::string::npos) << r.output;
}

TEST(Rfc3161Timestamper, TwoRequestsGetDifferentNonces) {
  const Bytes digest = sha256_of("x");
  Rfc3161Timestamper tsa(fixture("TSA_URL"));
  // The digest is the same both times, so equal tokens would mean one answer used twice.
  EXPECT_NE(tsa.timestamp_token(digest), tsa.timestamp_token(digest));
}

struct Fault {
  const char* name;
  const char* url_key;
  const char* expected_words;  // in the lower-cased error text
};

class TimestamperFault : public testing::TestWithParam<Fault> {};

TEST_P(TimestamperFault, FailsWithATimeStampError) {
  const Fault& f = GetParam();
  HttpLimits quick;
  quick.total_timeout_s = 3;  // the slow TSA answers after 20 s
  Rfc3161Timestamper tsa(fixture(f.url_key), quick);
  // A try block instead of EXPECT_THROW, because the message is examined as well. Another
  // exception type is not caught here and fails the test.
  try {
    tsa.timestamp_token(sha256_of("data"));
    FAIL() << "no error for " << f.name;
  } catch (const TimestampError& e) {
    const std::string text = lower(error_text(e));
    EXPECT_NE(text.find("tsa"), std::string::npos) << text;
    EXPECT_NE(text.find(f.expected_words), std::string::npos) << text;
  }
}

// The words must be in lower case to match the lowered text. The rows with a wrong nonce or
// certificate need the reply's content checked, as a server does answer there.
INSTANTIATE_TEST_SUITE_P(
    Faults, TimestamperFault,
    testing::Values(Fault{"http500", "TSA_URL_500", "http error 500"},
                    Fault{"garbage", "TSA_URL_GARBAGE", "did not answer with a time-stamp reply"},
                    Fault{"rejected", "TSA_URL_REJECT", "refused"},
                    Fault{"slow", "TSA_URL_SLOW", "timed out"},
                    Fault{"bad_nonce", "TSA_URL_BADNONCE", "nonce"},
                    Fault{"not_a_tsa_certificate", "TSA_URL_WRONGCERT", "not for time-stamping"},
                    Fault{"closed_port", "CLOSED_URL", "connection"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(Rfc3161Timestamper, RefusesOtherSchemes) {
  // The constructor must accept the address; the refusal is expected from timestamp_token.
  Rfc3161Timestamper tsa("file:///etc/passwd");
  EXPECT_THROW(tsa.timestamp_token(sha256_of("data")), TimestampError);
}
