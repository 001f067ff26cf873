// The thin PKCS#11 layer against SoftHSM2 with the fixture's tokens: loading, slot choice,
// login, error texts with the CKR_ names, and sessions that close on every path.
#include <gtest/gtest.h>

#include <filesystem>

#include "pades_core/errors.h"
#include "pkcs11/ckr_names.h"
#include "pkcs11/module.h"
#include "pkcs11/session.h"
#include "support/fixture.h"
#include "support/token_sessions.h"

namespace {

using pades_core::Pkcs11Error;
using pades_core::pkcs11::Module;
using pades_core::pkcs11::Session;
using velmora_test::fixture;

std::string module_path() { return fixture("SOFTHSM_MODULE"); }

// The message of the Pkcs11Error that `fn` throws ("" when it throws none).
template <typename Fn>
std::string pkcs11_failure(Fn fn) {
  // Other exception types are not caught here; they pass through to gtest, which fails the test.
  try {
    fn();
  } catch (const Pkcs11Error& e) {
    return e.what();
  }
  // ADD_FAILURE records the failure and lets the function go on to return a value, which FAIL
  // would not allow in a non-void function. Callers that ignore the message still fail when
  // nothing is thrown.
  ADD_FAILURE() << "no Pkcs11Error";
  return "";
}

TEST(Pkcs11Names, KnownAndUnknownReturnValues) {
  // The last two rows are codes without a name of their own: 0x7777 is padded to eight hex digits,
  // and CKR_VENDOR_DEFINED + 1, which is 0x80000000 + 1, gives the vendor prefix and the full
  // number.
  const std::pair<CK_RV, const char*> cases[] = {
      {CKR_OK, "CKR_OK"},
      {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
      {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
      {CKR_PIN_EXPIRED, "CKR_PIN_EXPIRED"},
      {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
      {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
      {CKR_USER_ALREADY_LOGGED_IN, "CKR_USER_ALREADY_LOGGED_IN"},
      {0x7777, "CKR_0x00007777"},
      {CKR_VENDOR_DEFINED + 1, "CKR_VENDOR_DEFINED (CKR_0x80000001)"},
  };
  for (const auto& [rv, name] : cases) EXPECT_EQ(pades_core::pkcs11::ckr_name(rv), name);
}

TEST(Pkcs11Module, LoadFailuresSayCannotLoad) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("not-a-library.so"), "plain text");
  const std::string cases[] = {dir.file("missing.so"), dir.file("not-a-library.so"),
                               "libz.so.1"};  // a real library without C_GetFunctionList
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    const std::string msg = pkcs11_failure([&] { Module::load(path); });
    EXPECT_NE(msg.find("cannot load"), std::string::npos) << msg;
    // The path must appear in quotes exactly as the caller gave it.
    EXPECT_NE(msg.find("'" + path + "'"), std::string::npos) << msg;
  }
}

TEST(Pkcs11Module, OnePathIsLoadedOnce) {
  auto a = Module::load(module_path());
  auto b = Module::load(module_path());
  // Both pointers are still held, so equal addresses mean one shared object and not a freed
  // address used again.
  EXPECT_EQ(a.get(), b.get());
  // The same file under another spelling of its path is the same module too.
  const auto dir = std::filesystem::path(module_path()).parent_path();
  // Joining with "." keeps the dot, as in "/lib/./x.so", so the string differs from module_path()
  // while the file is the same.
  auto c = Module::load((dir / "." / std::filesystem::path(module_path()).filename()).string());
  EXPECT_EQ(a.get(), c.get());
}

struct ChoiceCase {
  const char* name;
  // A position in the list from Module::slots(), not a CK_SLOT_ID; nullopt means that no index is
  // given.
  std::optional<int> index;
  std::optional<std::string> label;
  std::vector<std::string> words;  // all must be in the message
};

class Pkcs11SlotChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Pkcs11SlotChoice, FailsWithTheExpectedWords) {
  const auto& c = GetParam();
  const std::string msg =
      pkcs11_failure([&] { Session::open(module_path(), c.index, c.label, ""); });
  // The words are looked for one by one, so the text between them may change without breaking the
  // case.
  for (const auto& word : c.words) EXPECT_NE(msg.find(word), std::string::npos) << msg;
}

// The 99 relies on the fixture having fewer than 100 slots, and the first case on it having more
// than one token.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pkcs11SlotChoice,
    ::testing::Values(
        ChoiceCase{"NeitherIndexNorLabel", std::nullopt, std::nullopt, {"slot", "more than one"}},
        ChoiceCase{"UnknownLabel",
                   std::nullopt,
                   "no-such-token",
                   {"CKR_TOKEN_NOT_PRESENT", "no-such-token"}},
        ChoiceCase{"IndexPastTheEnd", 99, std::nullopt, {"CKR_SLOT_ID_INVALID", "99"}},
        ChoiceCase{"NegativeIndex", -1, std::nullopt, {"CKR_SLOT_ID_INVALID"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pkcs11Session, OpensByLabelIgnoringPaddingAndByIndex) {
  const std::string label = fixture("TOKEN_MAIN_LABEL");
  const CK_SLOT_ID slot = velmora_test::slot_of(module_path(), label);
  EXPECT_EQ(Session::open(module_path(), std::nullopt, label, "")->slot(), slot);
  // PKCS#11 pads token labels with blanks to 32 characters, so blanks around the wanted label must
  // not prevent a match.
  EXPECT_EQ(Session::open(module_path(), std::nullopt, "  " + label + "   ", "")->slot(), slot);
  const auto slots = Module::load(module_path())->slots();
  // The index is the distance from the start of the list: a slot found third gives 2. A slot
  // missing from the list would give slots.size(), which is past the end and makes the open below
  // throw.
  const int index = static_cast<int>(std::find(slots.begin(), slots.end(), slot) - slots.begin());
  // The index wins over a label that names another token.
  EXPECT_EQ(Session::open(module_path(), index, fixture("TOKEN_EC_LABEL"), "")->slot(), slot);
}

TEST(Pkcs11Session, LoginMakesPrivateKeysVisible) {
  const std::string label = fixture("TOKEN_MAIN_LABEL");
  {
    // PKCS#11 shares the login state among all of a program's sessions with a token. This session
    // therefore comes first and closes with its scope; after a login it would see the private keys
    // too.
    auto anonymous = Session::open(module_path(), std::nullopt, label, "");
    EXPECT_TRUE(anonymous->find_objects(CKO_PRIVATE_KEY).empty());
    EXPECT_EQ(anonymous->find_objects(CKO_CERTIFICATE).size(), 2u);
  }
  auto session = Session::open(module_path(), std::nullopt, label, fixture("TOKEN_MAIN_PIN"));
  EXPECT_EQ(session->find_objects(CKO_PRIVATE_KEY).size(), 2u);
  const auto by_id = session->find_objects(CKO_PRIVATE_KEY, std::vector<unsigned char>{0x02});
  // Must stop the test here, because by_id[0] is read next.
  ASSERT_EQ(by_id.size(), 1u);
  EXPECT_EQ(session->attribute(by_id[0], CKA_ID), std::vector<unsigned char>{0x02});
  // With nullopt the ID does not narrow the search, only the text does: it picks one of the two
  // certificates, and a text that matches nothing gives an empty list, not an error.
  EXPECT_EQ(session->find_objects(CKO_CERTIFICATE, std::nullopt, "potpis").size(), 1u);
  EXPECT_TRUE(session->find_objects(CKO_CERTIFICATE, std::nullopt, "nema").empty());
  EXPECT_FALSE(session->mechanisms().empty());
}

TEST(Pkcs11Session, WrongPinFailsWithItsNameAndNeverShowsThePin) {
  const std::string wrong = "98765432";
  const std::string msg = pkcs11_failure(
      [&] { Session::open(module_path(), std::nullopt, fixture("TOKEN_NOCERT_LABEL"), wrong); });
  // Compared whole, so the message is the failing function, a colon and the CKR_ name, with
  // nothing added.
  EXPECT_EQ(msg, "C_Login: CKR_PIN_INCORRECT");
  EXPECT_EQ(msg.find(wrong), std::string::npos);
}

TEST(Pkcs11Session, ClosedOnSuccessFailureAndExplicitClose) {
  const std::string label = fixture("TOKEN_SPLIT_LABEL");
  const CK_SLOT_ID slot = velmora_test::slot_of(module_path(), label);
  // The counts below are absolute, so they mean something only if no earlier session on this token
  // is still open.
  ASSERT_EQ(velmora_test::open_session_count(module_path(), slot), 0);
  {
    auto a = Session::open(module_path(), std::nullopt, label, "");
    auto b = Session::open(module_path(), std::nullopt, label, fixture("TOKEN_SPLIT_PIN"));
    EXPECT_EQ(velmora_test::open_session_count(module_path(), slot), 2);
    a->close();
    // Closing one session must leave the other open: 2 becomes 1, not 0.
    EXPECT_EQ(velmora_test::open_session_count(module_path(), slot), 1);
    // A closed session refuses further work instead of using a stale handle.
    const std::string msg = pkcs11_failure([&] { a->find_objects(CKO_CERTIFICATE); });
    EXPECT_NE(msg.find("CKR_SESSION_CLOSED"), std::string::npos);
  }
  // Leaving the scope closes the second session, and destroying the one already closed must not
  // upset the count.
  EXPECT_EQ(velmora_test::open_session_count(module_path(), slot), 0);
  // C_Login needs an open session, so the one opened for this failed login has to be closed before
  // the error reaches the caller.
  pkcs11_failure([&] { Session::open(module_path(), std::nullopt, label, "000000"); });
  EXPECT_EQ(velmora_test::open_session_count(module_path(), slot), 0);
}

TEST(Pkcs11Session, AttributeThatDoesNotExistFails) {
  auto session = Session::open(module_path(), std::nullopt, fixture("TOKEN_MAIN_LABEL"), "");
  const auto certs = session->find_objects(CKO_CERTIFICATE);
  ASSERT_FALSE(certs.empty());
  // CKA_MODULUS belongs to RSA key objects, so a certificate object has no such attribute.
  const std::string msg = pkcs11_failure([&] { session->attribute(certs[0], CKA_MODULUS); });
  // Only the function and the CKR_ prefix are fixed; which code the token returns is left open.
  EXPECT_NE(msg.find("C_GetAttributeValue: CKR_"), std::string::npos) << msg;
}

}  // namespace
