// A key opened once before the signings that use it: one login on the token for several
// signings, the logout and the closed session when it is closed, a failure that leaves nothing
// open and no login where the token forbids one, and a closed key that signs nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pades_core/pades_core.h"
#include "pkcs11/cryptoki.h"
#include "pkcs11/session.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/forwarded_token.h"
#include "support/key_sources.h"
#include "support/token_sessions.h"

using namespace pades_core;
using velmora_test::data_file;
using velmora_test::fixture;
using velmora_test::ForwardedTokenTest;
using velmora_test::lines_of;
using velmora_test::TempDir;

namespace {

SignConfig invisible() {
  SignConfig s;
  s.pades_level = "B-B";
  s.visible = false;
  return s;
}

void expect_valid_signed(const std::string& path) {
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  velmora_test::expect_qpdf_clean(path);
  velmora_test::expect_pdfsig_valid(path, 1);
}

// The token through the forwarding module, which logs every C_Login.
class OpenedKeyOnToken : public ForwardedTokenTest {
 protected:
  static std::string module() { return velmora_test::forwarding_module(); }

  CertConfig token(const char* label_key = "TOKEN_MAIN_LABEL",
                   const char* pin_key = "TOKEN_MAIN_PIN") const {
    CertConfig c;
    c.mode = "pkcs11";
    c.pkcs11_lib = module();
    c.token_label = fixture(label_key);
    c.user_pin = fixture(pin_key);
    c.cert_id_hex = "01";
    return c;
  }

  // Sessions of this process on the token, and whether a session without a PIN sees its
  // private keys (it does only while another session of the process is logged in).
  long sessions(const char* label_key = "TOKEN_MAIN_LABEL") const {
    return velmora_test::open_session_count(module(),
                                            velmora_test::slot_of(module(), fixture(label_key)));
  }
  bool logged_in(const char* label_key = "TOKEN_MAIN_LABEL") const {
    auto probe = pkcs11::Session::open(module(), std::nullopt, fixture(label_key), "");
    return !probe->find_objects(CKO_PRIVATE_KEY).empty();
  }
};

TEST_F(OpenedKeyOnToken, SignsTwiceWithOneLogin) {
  OpenedKey key = open_key(token());
  ASSERT_TRUE(key.is_open());
  EXPECT_EQ(lines_of(log_), std::vector<std::string>{"login 1 6"});
  sign_pdf(data_file("classic.pdf"), dir_.file("one.pdf"), key, invisible());
  sign_pdf(data_file("xref_stream.pdf"), dir_.file("two.pdf"), key, invisible());
  expect_valid_signed(dir_.file("one.pdf"));
  expect_valid_signed(dir_.file("two.pdf"));
  EXPECT_EQ(lines_of(log_), std::vector<std::string>{"login 1 6"});
  EXPECT_TRUE(key.is_open());
}

// Closing logs out and closes the session; so does the key's end, also after it was moved.
TEST_F(OpenedKeyOnToken, ClosingLogsOutAndClosesTheSession) {
  ASSERT_EQ(sessions(), 0);
  ASSERT_FALSE(logged_in());
  {
    OpenedKey key = open_key(token());
    EXPECT_EQ(sessions(), 1);
    EXPECT_TRUE(logged_in());
    key.close();
    EXPECT_FALSE(key.is_open());
    EXPECT_EQ(sessions(), 0);
    EXPECT_FALSE(logged_in());
    key.close();  // a second close does nothing
  }
  {
    OpenedKey kept;
    {
      OpenedKey first = open_key(token());
      kept = std::move(first);
    }  // the moved-from key closes nothing
    EXPECT_TRUE(kept.is_open());
    EXPECT_TRUE(logged_in());
    // Taking another key in its place closes the one held before.
    kept = OpenedKey();
    EXPECT_FALSE(kept.is_open());
    EXPECT_FALSE(logged_in());
  }
  {
    OpenedKey key = open_key(token());
    EXPECT_TRUE(logged_in());
  }
  EXPECT_EQ(sessions(), 0);
  EXPECT_FALSE(logged_in());
  EXPECT_EQ(lines_of(log_), std::vector<std::string>(3, "login 1 6"));
}

// A key that cannot be opened throws the signing's own error, leaves no session open and
// sends no PIN where the token forbids a login.
struct OpenFailure {
  const char* name;
  const char* label_key;
  const char* pin_key;
  std::function<void(CertConfig&)> change;
  const char* words;
  size_t logins;
};

class OpenedKeyFailures : public OpenedKeyOnToken,
                          public testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenedKeyFailures, ThrowAndLeaveNothingOpen) {
  const OpenFailure& c = GetParam();
  CertConfig cert = token(c.label_key, c.pin_key);
  c.change(cert);
  try {
    OpenedKey key = open_key(cert);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(error_text(e).find(c.words), std::string::npos) << error_text(e);
    EXPECT_EQ(error_text(e).find(cert.user_pin), std::string::npos);
  }
  EXPECT_EQ(lines_of(log_).size(), c.logins);
  unsetenv("VELMORA_FORWARD_FLAGS");
  EXPECT_EQ(sessions(c.label_key), 0);
  EXPECT_FALSE(logged_in(c.label_key));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedKeyFailures,
    testing::Values(
        OpenFailure{"WrongPin", "TOKEN_NOCERT_LABEL", "TOKEN_NOCERT_PIN",
                    [](CertConfig& c) { c.user_pin = "98765432"; }, "CKR_PIN_INCORRECT", 1},
        OpenFailure{"CertificateNotOnTheToken", "TOKEN_MAIN_LABEL", "TOKEN_MAIN_PIN",
                    [](CertConfig& c) { c.cert_id_hex = "77"; }, "could not find certificate", 1},
        OpenFailure{"KeyNotTheCertificates", "TOKEN_MISMATCH_LABEL", "TOKEN_MISMATCH_PIN",
                    [](CertConfig&) {}, "ne odgovara izabranom certifikatu", 1},
        OpenFailure{"TokenNotInTheReader", "TOKEN_MAIN_LABEL", "TOKEN_MAIN_PIN",
                    [](CertConfig& c) { c.token_label = "nema-tog-tokena"; },
                    "CKR_TOKEN_NOT_PRESENT", 0},
        OpenFailure{"PinLocked", "TOKEN_MAIN_LABEL", "TOKEN_MAIN_PIN",
                    [](CertConfig&) {
                      setenv("VELMORA_FORWARD_FLAGS", std::to_string(CKF_USER_PIN_LOCKED).c_str(),
                             1);
                    },
                    "CKR_PIN_LOCKED", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenedKey, Pkcs12KeySignsTwiceAndAWrongPasswordIsRefused) {
  TempDir dir;
  OpenedKey key = open_key(velmora_test::p12_rsa());
  sign_pdf(data_file("classic.pdf"), dir.file("a.pdf"), key, invisible());
  sign_pdf(data_file("classic.pdf"), dir.file("b.pdf"), key, invisible());
  expect_valid_signed(dir.file("a.pdf"));
  expect_valid_signed(dir.file("b.pdf"));

  CertConfig wrong = velmora_test::p12_rsa();
  wrong.pkcs12_pass = "pogrešna";
  try {
    open_key(wrong);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(error_text(e).find("PKCS#12"), std::string::npos) << error_text(e);
  }
}

// A key that holds nothing (never opened, or closed) signs nothing and writes nothing.
TEST(OpenedKey, ClosedKeySignsNothing) {
  TempDir dir;
  OpenedKey never;
  OpenedKey closed = open_key(velmora_test::p12_rsa());
  closed.close();
  for (OpenedKey* key : {&never, &closed}) {
    EXPECT_THROW(sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), *key, invisible()),
                 ConfigError);
    EXPECT_TRUE(velmora_test::files_in(dir.path()).empty());
  }
}

}  // namespace
