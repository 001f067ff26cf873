// The token's PIN and keys treated as a real card needs: a blocked PIN is never tried, the
// last try only when allowed, a PIN-pad reader gets no PIN, a key that demands its own PIN
// for each signature gets it, a key that is not the certificate's is refused, a swapped token
// is refused, and a login held elsewhere never stands in for a PIN. The tokens are SoftHSM2's,
// reached through a forwarding module that counts the C_Login calls and adds the flags that
// SoftHSM2 never sets itself.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <openssl/pem.h>

#include "engine/keys/signer.h"
#include "pades_core/pades_core.h"
#include "pades_core/tokens.h"
#include "pkcs11/session.h"
#include "signing_checks.h"
#include "src/pipeline.h"
#include "src/signer_factory.h"
#include "support/fixture.h"
#include "support/forwarded_token.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace velmora_test;

namespace {

class TokenSafety : public ForwardedTokenTest {
 protected:
  CertConfig token(const char* label_key, const std::string& pin) const {
    CertConfig c;
    c.mode = "pkcs11";
    c.pkcs11_lib = forwarding_module();
    c.token_label = fixture(label_key);
    c.user_pin = pin;
    c.cert_id_hex = "01";
    return c;
  }

  // True when the token's private keys are visible without a login, i.e. someone is still
  // logged in.
  bool still_logged_in(const char* label_key) const {
    auto session = pkcs11::Session::open(forwarding_module(), std::nullopt, fixture(label_key), "");
    return !session->find_objects(CKO_PRIVATE_KEY).empty();
  }
};

SignConfig invisible() {
  SignConfig s;
  s.pades_level = "B-B";
  s.visible = false;
  return s;
}

struct SigningCase {
  const char* name;
  const char* token;  // fixture key of the token label
  const char* pin;    // fixture key of the PIN, or a literal PIN when it starts with '#'
  unsigned long flags = 0;
  bool pin_pad_answers = false;  // the reader "types" the token's PIN
  bool allow_final_try = false;
  std::optional<const char*> signature_pin{};  // as for `pin`; absent: the user cancels
  bool asks_signature_pin = false;
  bool swapped = false;         // the token chosen earlier was another one (the main token)
  bool moved = false;           // the chosen token now sits where the main token was listed
  const char* error = nullptr;  // a part of the error text; none: the signing succeeds
  std::vector<std::string> logins{};
};

void PrintTo(const SigningCase& c, std::ostream* os) { *os << c.name; }

std::string value_of(const char* key) {
  return key[0] == '#' ? std::string(key + 1) : fixture(key);
}

class SigningOnCards : public TokenSafety, public testing::WithParamInterface<SigningCase> {};

TEST_P(SigningOnCards, LoginsAndResult) {
  const SigningCase& c = GetParam();
  CertConfig cert = token(c.token, c.pin_pad_answers ? "" : value_of(c.pin));
  cert.allow_final_pin_try = c.allow_final_try;
  if (c.swapped) {
    const TokenState main =
        pkcs11_token_state(forwarding_module(), std::nullopt, fixture("TOKEN_MAIN_LABEL"));
    cert.token_serial = main.serial;
  }
  if (c.moved) {
    // Known by serial number and label, the token is found wherever it is now.
    const TokenState chosen =
        pkcs11_token_state(forwarding_module(), std::nullopt, fixture(c.token));
    cert.token_serial = chosen.serial;
    const auto slots = list_pkcs11_slots(forwarding_module());
    for (const auto& slot : slots)
      if (slot.label == fixture("TOKEN_MAIN_LABEL")) cert.slot_index = slot.index;
    ASSERT_TRUE(cert.slot_index);
  }
  int asked = 0;
  SignaturePinRequest request;
  cert.ask_signature_pin = [&](const SignaturePinRequest& r) -> std::optional<std::string> {
    ++asked;
    request = r;
    if (!c.signature_pin) return std::nullopt;
    return value_of(*c.signature_pin);
  };
  if (c.flags) setenv("VELMORA_FORWARD_FLAGS", std::to_string(c.flags).c_str(), 1);
  if (c.pin_pad_answers) setenv("VELMORA_FORWARD_PINPAD", value_of(c.pin).c_str(), 1);

  const std::string output = dir_.file("signed.pdf");
  std::string error;
  try {
    sign_pdf(data_file("classic.pdf"), output, cert, invisible());
  } catch (const std::exception& e) {
    error = error_text(e);
  }

  EXPECT_EQ(logins(), c.logins);
  EXPECT_EQ(asked, c.asks_signature_pin ? 1 : 0);
  if (c.asks_signature_pin) {
    EXPECT_EQ(request.token_label, fixture(c.token));
    EXPECT_EQ(request.certificate, "Đorđe Šćepanović");
    EXPECT_FALSE(request.token_serial.empty());
  }
  if (c.error) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(output));
    for (const auto& name : files_in(dir_.path()))
      EXPECT_EQ(name, "logins.txt") << "left behind: " << name;
    EXPECT_EQ(error.find(value_of(c.pin)), std::string::npos) << "the PIN is in: " << error;
  } else {
    ASSERT_EQ(error, "");
    expect_qpdf_clean(output);
    expect_pdfsig_valid(output, 1);
  }
  unsetenv("VELMORA_FORWARD_FLAGS");
  // Whatever happened, the signing left the token logged out.
  EXPECT_FALSE(still_logged_in(c.token));
}

const std::string user_login = "login 1 6";
const std::string context_login = "login 2 6";

INSTANTIATE_TEST_SUITE_P(
    Cases, SigningOnCards,
    testing::Values(SigningCase{.name = "AlwaysAuthenticateKeyGetsItsOwnLogin",
                                .token = "TOKEN_ALWAYS_LABEL",
                                .pin = "TOKEN_ALWAYS_PIN",
                                .signature_pin = "TOKEN_ALWAYS_PIN",
                                .asks_signature_pin = true,
                                .logins = {user_login, context_login}},
                    SigningCase{.name = "SignaturePinCancelled",
                                .token = "TOKEN_ALWAYS_LABEL",
                                .pin = "TOKEN_ALWAYS_PIN",
                                .asks_signature_pin = true,
                                .error = "CKR_FUNCTION_CANCELED",
                                .logins = {user_login}},
                    SigningCase{.name = "WrongSignaturePin",
                                .token = "TOKEN_ALWAYS_LABEL",
                                .pin = "TOKEN_ALWAYS_PIN",
                                .signature_pin = "#000000",
                                .asks_signature_pin = true,
                                .error = "C_Login (CKU_CONTEXT_SPECIFIC): CKR_PIN_INCORRECT",
                                .logins = {user_login, context_login}},
                    SigningCase{.name = "OrdinaryKeyNeedsNoSignaturePin",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .logins = {user_login}},
                    SigningCase{.name = "BlockedPinIsNeverTried",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .flags = CKF_USER_PIN_LOCKED,
                                .error = "CKR_PIN_LOCKED"},
                    SigningCase{.name = "FinalTryRefusedUnlessAllowed",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .flags = CKF_USER_PIN_FINAL_TRY,
                                .error = "CKF_USER_PIN_FINAL_TRY"},
                    SigningCase{.name = "FinalTryAllowed",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .flags = CKF_USER_PIN_FINAL_TRY,
                                .allow_final_try = true,
                                .logins = {user_login}},
                    SigningCase{.name = "PinPadReaderGetsNoPin",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .flags = CKF_PROTECTED_AUTHENTICATION_PATH,
                                .pin_pad_answers = true,
                                .logins = {"login 1 0"}},
                    SigningCase{.name = "PinPadReaderAlsoForTheSignatureLogin",
                                .token = "TOKEN_ALWAYS_LABEL",
                                .pin = "TOKEN_ALWAYS_PIN",
                                .flags = CKF_PROTECTED_AUTHENTICATION_PATH,
                                .pin_pad_answers = true,
                                .logins = {"login 1 0", "login 2 0"}},
                    SigningCase{.name = "KeyThatIsNotTheCertificatesIsRefused",
                                .token = "TOKEN_MISMATCH_LABEL",
                                .pin = "TOKEN_MISMATCH_PIN",
                                .error = "ne odgovara izabranom certifikatu",
                                .logins = {user_login}},
                    SigningCase{.name = "ChosenTokenFoundInItsNewSlot",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .moved = true,
                                .logins = {user_login}},
                    SigningCase{.name = "SwappedTokenRefusedBeforeLogin",
                                .token = "TOKEN_PIN_LABEL",
                                .pin = "TOKEN_PIN_PIN",
                                .swapped = true,
                                .error = "CKR_TOKEN_NOT_RECOGNIZED"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenSafety, WrongPinIsReportedByTheTokensFlagsUntilAGoodLogin) {
  const std::string lib = forwarding_module();
  const std::string label = fixture("TOKEN_PIN_LABEL");
  EXPECT_THROW(pkcs11::Session::open(lib, std::nullopt, label, "00000000"), Pkcs11Error);
  EXPECT_TRUE(pkcs11_token_state(lib, std::nullopt, label).pin_count_low);
  pkcs11::Session::open(lib, std::nullopt, label, fixture("TOKEN_PIN_PIN"));
  EXPECT_FALSE(pkcs11_token_state(lib, std::nullopt, label).pin_count_low);
  EXPECT_EQ(logins().size(), 2u);
}

TEST_F(TokenSafety, LoginMadeElsewhereNeverPassesAWrongPin) {
  const std::string lib = forwarding_module();
  const std::string label = fixture("TOKEN_PIN_LABEL");
  // A login outside the layer's own bookkeeping, as another library in the process makes.
  auto module = pkcs11::Module::load(lib);
  const CK_SLOT_ID slot = pkcs11::Session::open(lib, std::nullopt, label, "")->slot();
  CK_SESSION_HANDLE raw = CK_INVALID_HANDLE;
  ASSERT_EQ(module->functions()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &raw),
            CKR_OK);
  std::string pin = fixture("TOKEN_PIN_PIN");
  ASSERT_EQ(module->functions()->C_Login(raw, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin.data()),
                                         pin.size()),
            CKR_OK);
  pkcs11::LoginOptions signing;
  signing.pin_pad_login = true;
  try {
    pkcs11::Session::open(lib, std::nullopt, label, "00000000", signing);
    ADD_FAILURE() << "a wrong PIN opened a logged-in session";
  } catch (const Pkcs11Error& e) {
    EXPECT_STREQ(e.what(), "C_Login: CKR_PIN_INCORRECT");
  }
  module->functions()->C_CloseSession(raw);
  pkcs11::Session::open(lib, std::nullopt, label, pin);  // clears the count-low flag again
}

TEST_F(TokenSafety, SigningWaitsForAListingsLoginAndHasItsOwnPinChecked) {
  const std::string lib = forwarding_module();
  const std::string label = fixture("TOKEN_PIN_LABEL");
  auto listing = pkcs11::Session::open(lib, std::nullopt, label, fixture("TOKEN_PIN_PIN"));
  // A second listing rides on that login: it sends no PIN at all, so a wrong one costs no try.
  pkcs11::LoginOptions share;
  share.share_login = true;
  EXPECT_TRUE(pkcs11::Session::open(lib, std::nullopt, label, "00000000", share)->logged_in());
  EXPECT_EQ(logins().size(), 1u);

  std::string signing_error;
  std::thread signing([&] {
    pkcs11::LoginOptions options;
    options.pin_pad_login = true;
    try {
      pkcs11::Session::open(lib, std::nullopt, label, "00000000", options);
    } catch (const Pkcs11Error& e) {
      signing_error = e.what();
    }
  });
  listing->close();
  signing.join();
  EXPECT_EQ(signing_error, "C_Login: CKR_PIN_INCORRECT");
  EXPECT_EQ(logins().size(), 2u);
  pkcs11::Session::open(lib, std::nullopt, label, fixture("TOKEN_PIN_PIN"));
  EXPECT_FALSE(still_logged_in("TOKEN_PIN_LABEL"));
}

// A signing held inside C_Sign or C_Login (as a PIN pad or a middleware window holds it), and
// the window's listings of the same module meanwhile: with one lock around those calls they
// would never return.
struct HeldCall {
  const char* name;
  int calls;  // as velmora_forward_hold takes them: 1 C_Sign, 2 C_Login
  unsigned long flags;
};

void PrintTo(const HeldCall& c, std::ostream* os) { *os << c.name; }

class HeldSigning : public TokenSafety, public testing::WithParamInterface<HeldCall> {};

TEST_P(HeldSigning, TokensAreListedMeanwhile) {
  const std::string lib = forwarding_module();
  list_pkcs11_slots(lib);  // loads the module, so its test functions can be found
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto hold = reinterpret_cast<void (*)(int)>(dlsym(handle, "velmora_forward_hold"));
  auto wait_until_held =
      reinterpret_cast<void (*)()>(dlsym(handle, "velmora_forward_wait_until_held"));
  ASSERT_TRUE(hold && wait_until_held);
  if (GetParam().flags) {
    setenv("VELMORA_FORWARD_FLAGS", std::to_string(GetParam().flags).c_str(), 1);
    setenv("VELMORA_FORWARD_PINPAD", fixture("TOKEN_PIN_PIN").c_str(), 1);
  }

  hold(GetParam().calls);
  std::string signing_error = "not finished";
  std::thread signing([&] {
    try {
      sign_pdf(data_file("classic.pdf"), dir_.file("held.pdf"),
               token("TOKEN_PIN_LABEL", GetParam().flags ? "" : fixture("TOKEN_PIN_PIN")),
               invisible());
      signing_error.clear();
    } catch (const std::exception& e) {
      signing_error = error_text(e);
    }
  });
  wait_until_held();
  EXPECT_FALSE(list_pkcs11_slots(lib).empty());
  // Also the held token, even with a PIN: the listing does not wait for that login.
  EXPECT_EQ(list_pkcs11_certs(lib, fixture("TOKEN_PIN_LABEL"), fixture("TOKEN_PIN_PIN")).size(),
            1u);
  EXPECT_EQ(list_pkcs11_certs(lib, fixture("TOKEN_EC_LABEL"), fixture("TOKEN_EC_PIN")).size(), 2u);
  EXPECT_EQ(pkcs11_token_state(lib, std::nullopt, fixture("TOKEN_PIN_LABEL")).label,
            fixture("TOKEN_PIN_LABEL"));
  hold(0);
  signing.join();
  dlclose(handle);
  EXPECT_EQ(signing_error, "");
  expect_pdfsig_valid(dir_.file("held.pdf"), 1);
  // The signing's login, and the EC listing's unless every token is a PIN pad (which a
  // listing never asks).
  EXPECT_EQ(logins().size(), GetParam().flags ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Calls, HeldSigning,
                         testing::Values(HeldCall{"InsideCSign", 1, 0},
                                         HeldCall{"InsideCLoginOfAPinPad", 2,
                                                  CKF_PROTECTED_AUTHENTICATION_PATH}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key source whose key signs well but is not the key of the certificate it shows: the last
// guard, the check of the signature value itself, must catch it for any key source.
class ForeignCertificate : public engine::Signer {
 public:
  ForeignCertificate(std::unique_ptr<engine::Signer> inner, engine::X509Ptr cert)
      : inner_(std::move(inner)), cert_(std::move(cert)) {}
  X509* certificate() const override { return cert_.get(); }
  const std::vector<engine::X509Ptr>& chain() const override { return inner_->chain(); }
  engine::KeyType key_type() const override { return inner_->key_type(); }
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override {
    return inner_->sign_sha256(data);
  }
  size_t max_signature_size() const override { return inner_->max_signature_size(); }

 private:
  std::unique_ptr<engine::Signer> inner_;
  engine::X509Ptr cert_;
};

TEST(SignatureValue, ThatTheCertificateDoesNotVerifyIsNeverWritten) {
  TempDir dir;
  const std::string pem = read_file(fixture("IDENTITET_CERT"));
  engine::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  engine::X509Ptr identity(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(identity);
  const std::string output = dir.file("signed.pdf");
  try {
    _sign_pdf_with(
        data_file("classic.pdf"), output, CertConfig{}, invisible(), [&](const CertConfig&) {
          BuiltSigner built = build_signer(p12_rsa());
          built.signer =
              std::make_unique<ForeignCertificate>(std::move(built.signer), std::move(identity));
          return built;
        });
    ADD_FAILURE() << "a signature that does not verify was written";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("ključ ne pripada izabranom certifikatu"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(files_in(dir.path()).empty());
}

}  // namespace
