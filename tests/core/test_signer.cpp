// Signer construction for every key source of the fixture: each signer's signature verifies
// with OpenSSL against its certificate, failures carry the words the error explanations match,
// and no session stays open.
#include "src/signer_factory.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "engine/base/hex.h"
#include "engine/base/x509_reader.h"
#include "engine/keys/pkcs12_signer.h"
#include "pades_core/errors.h"
#include "pades_core/tokens.h"
#include "support/fixture.h"
#include "support/token_sessions.h"

namespace {

using pades_core::BuiltSigner;
using pades_core::CertConfig;
using pades_core::engine::KeyType;
using pades_core::engine::X509Ptr;
using velmora_test::fixture;

std::string module_path() { return fixture("SOFTHSM_MODULE"); }

// Returns null, not an exception, when the file holds no readable PEM certificate, so callers have
// to check. BIO_new_mem_buf reads from the string's own buffer without copying it; pem is declared
// before bio and therefore outlives it.
X509Ptr load_pem(const std::string& path) {
  const std::string pem = velmora_test::read_file(path);
  pades_core::engine::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Signs two different inputs and checks each signature with the certificate's public key.
void expect_signatures_verify(pades_core::engine::Signer& signer) {
  // The empty string covers a zero-length message, the other one bytes outside ASCII.
  for (const std::string& text : {std::string(), std::string("Velmora potpisuje: čšž\n")}) {
    const std::vector<unsigned char> data(text.begin(), text.end());
    const auto signature = signer.sign_sha256(data);
    // The size is an upper bound rather than an exact length, because DER-encoded ECDSA signatures
    // vary by a few bytes from one signing to the next.
    EXPECT_LE(signature.size(), signer.max_signature_size());
    pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // An ASSERT in this void helper leaves the helper only; the calling test carries on with its
    // next statement.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                   X509_get0_pubkey(signer.certificate())),
              1);
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and may return a negative value for
    // other errors, so the result is compared with 1 instead of being used as a truth value.
    EXPECT_EQ(
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()),
        1)
        << "signature of " << data.size() << " bytes does not verify";
    // The same signature must not verify other data.
    std::vector<unsigned char> other = data;
    // For the empty input this makes the one-byte message "x", so a signature over nothing is also
    // shown not to match something.
    other.push_back('x');
    // The one-shot verification above finished the context, so it has to be initialised again
    // before it can take a second message.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                   X509_get0_pubkey(signer.certificate())),
              1);
    EXPECT_NE(
        EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), other.data(), other.size()),
        1);
  }
}

std::string cn_of(X509* cert) {
  return pades_core::name_value(pades_core::subject_parts(cert), "common_name");
}

// Turns a token label into the index that list_pkcs11_slots reports for it. The first match wins
// if two slots share a label, and an unknown label throws, which fails the test at once instead of
// trying a wrong slot.
int slot_index_of(const std::string& label) {
  for (const auto& slot : pades_core::list_pkcs11_slots(module_path()))
    if (slot.label == label) return slot.index;
  throw std::runtime_error("no slot for " + label);
}

long sessions_on(const std::string& label) {
  return velmora_test::open_session_count(module_path(),
                                          velmora_test::slot_of(module_path(), label));
}

// ---- PKCS#12 ----

struct P12Case {
  const char* name;
  // The three key fields are names to pass to fixture(), not paths or passwords. They are resolved
  // inside the test body, so registering the suite needs no fixture value.
  const char* file_key;
  const char* pass_key;  // empty: no password
  const char* cert_key;
  KeyType type;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay next to
// the struct. Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const P12Case& c, std::ostream* os) { *os << c.name; }

class Pkcs12Signers : public ::testing::TestWithParam<P12Case> {};

TEST_P(Pkcs12Signers, LoadAndSignVerifiably) {
  const auto& c = GetParam();
  CertConfig cert{.mode = "pkcs12", .pkcs12_file = fixture(c.file_key)};
  // Tests the first character, so an empty key leaves pkcs12_pass at its default and the case runs
  // without any password.
  if (*c.pass_key) cert.pkcs12_pass = fixture(c.pass_key);
  BuiltSigner built = pades_core::build_signer(cert);
  ASSERT_TRUE(built.signer);
  // The key comes out of the file, so there is no token session to hand over; only the PKCS#11
  // mode fills this member.
  EXPECT_FALSE(built.session);
  EXPECT_EQ(built.signer->key_type(), c.type);
  X509Ptr expected = load_pem(fixture(c.cert_key));
  ASSERT_TRUE(expected);
  // X509_cmp returns 0 for equal certificates. Comparing with the separately stored PEM shows that
  // the signer's certificate was picked from the file and not an issuer's.
  EXPECT_EQ(X509_cmp(built.signer->certificate(), expected.get()), 0);
  // The signer's own certificate must not be repeated in its chain. An empty chain passes here;
  // ChainHoldsTheIssuers checks that issuers are present.
  for (const auto& other : built.signer->chain())
    EXPECT_NE(X509_cmp(other.get(), built.signer->certificate()), 0);
  expect_signatures_verify(*built.signer);
}

// The lambda turns the case name into the test name, for example
// Files/Pkcs12Signers.LoadAndSignVerifiably/Ascii. GoogleTest requires these names to be unique
// within the suite and to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, Pkcs12Signers,
    ::testing::Values(
        P12Case{"Ascii", "P12_ASCII", "P12_ASCII_PASS", "SIGNER_RSA_CERT", KeyType::Rsa},
        P12Case{"Utf8", "P12_UTF8", "P12_UTF8_PASS", "SIGNER_RSA_CERT", KeyType::Rsa},
        P12Case{"Empty", "P12_EMPTY", "", "SIGNER_RSA_CERT", KeyType::Rsa},
        P12Case{"Legacy", "P12_LEGACY", "P12_LEGACY_PASS", "SIGNER_RSA_CERT", KeyType::Rsa},
        P12Case{"Ec", "P12_EC", "P12_EC_PASS", "SIGNER_EC_CERT", KeyType::Ec}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pkcs12Signer, ChainHoldsTheIssuers) {
  BuiltSigner built = pades_core::build_signer({.mode = "pkcs12",
                                                .pkcs12_file = fixture("P12_ASCII"),
                                                .pkcs12_pass = fixture("P12_ASCII_PASS")});
  X509Ptr intermediate = load_pem(fixture("INTERMEDIATE_CERT"));
  const auto& chain = built.signer->chain();
  // Looks for the intermediate anywhere in the chain, so the test does not depend on the order in
  // which the file stores its certificates.
  EXPECT_TRUE(std::any_of(chain.begin(), chain.end(), [&](const X509Ptr& c) {
    return X509_cmp(c.get(), intermediate.get()) == 0;
  }));
}

TEST(Pkcs12Signer, PasswordThatDoesNotOpenTheFile) {
  // Covers a wrong password, a missing one and a superfluous one. All must end in the same text,
  // so the message does not tell the user which of them happened.
  const std::pair<const char*, std::string> cases[] = {
      {"P12_ASCII", "pogresna"},
      {"P12_ASCII", ""},  // no password for a protected file
      {"P12_EMPTY", "nepotrebna"},
      // The right letters in another encoding must not open the UTF-8 file.
      {"P12_UTF8", "Lozinka-\xe8\x9a\x9e-\xc8\x8a\x8e"},
  };
  for (const auto& [file, pass] : cases) {
    SCOPED_TRACE(file + std::string(" / ") + pass);
    try {
      // Success is reported by ADD_FAILURE after the call. An exception of a type not derived from
      // pades_core::Error passes the handler by and fails the test as well.
      pades_core::build_signer(
          {.mode = "pkcs12", .pkcs12_file = fixture(file), .pkcs12_pass = pass});
      ADD_FAILURE() << "no failure";
    } catch (const pades_core::Error& e) {
      EXPECT_EQ(pades_core::error_text(e),
                "RuntimeError: Neuspjelo učitavanje PKCS#12 fajla (pogrešna lozinka?).");
    }
  }
}

TEST(Pkcs12Signer, UnreadableFilesNamePkcs12) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("tekst.p12"), "ovo nije PKCS#12");
  // The first path is never written, so it stands for a missing file; the second exists but holds
  // plain text. Both must arrive as Pkcs12Error.
  for (const std::string& path : {dir.file("nema.p12"), dir.file("tekst.p12")}) {
    SCOPED_TRACE(path);
    try {
      pades_core::build_signer({.mode = "pkcs12", .pkcs12_file = path, .pkcs12_pass = "x"});
      ADD_FAILURE() << "no failure";
    } catch (const pades_core::Pkcs12Error& e) {
      EXPECT_NE(std::string(e.what()).find("PKCS#12"), std::string::npos) << e.what();
      // The password is searched for together with its quotes, since a bare x could well occur in
      // a temporary path or in an ordinary word of the message.
      EXPECT_EQ(std::string(e.what()).find("'x'"), std::string::npos);
    }
  }
}

// ---- PKCS#11 ----

struct TokenCase {
  const char* name;
  CertConfig cert;  // pkcs11_lib and user_pin are filled in by the test
  // label_key and pin_key are names for fixture(), while cn_part is compared directly, as a piece
  // of the common name of the certificate that must be chosen.
  const char* label_key;
  const char* pin_key;
  const char* cn_part;
  KeyType type;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenSigners : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenSigners, SignVerifiablyAndCloseTheSession) {
  const auto& c = GetParam();
  // A copy, because the parameter is const and the markers in it are replaced below.
  CertConfig cert = c.cert;
  cert.pkcs11_lib = module_path();
  cert.user_pin = fixture(c.pin_key);
  // The table cannot hold fixture values, so "*" marks the token label and -1 the slot index to be
  // looked up. Both are replaced here, before build_signer sees the configuration.
  if (cert.token_label == "*") cert.token_label = fixture(c.label_key);
  if (cert.slot_index == -1) cert.slot_index = slot_index_of(fixture(c.label_key));
  // A label starting with "$" names a fixture entry: "$TOKEN_SPLIT_KEY_LABEL" becomes
  // fixture("TOKEN_SPLIT_KEY_LABEL"). Others, such as "potpis", are used as they are.
  for (auto* text : {&cert.cert_label, &cert.key_label})
    if (text->rfind("$", 0) == 0) *text = fixture(text->substr(1));
  {
    // The inner block matters: built is destroyed at its end, and the count of zero after it shows
    // that this alone closes the session.
    BuiltSigner built = pades_core::build_signer(cert);
    ASSERT_TRUE(built.signer && built.session);
    EXPECT_EQ(built.signer->key_type(), c.type);
    // Tells apart the certificates of one token. On the main token id 01 and id 02 are both RSA,
    // so the key type alone would not reveal a wrong choice.
    EXPECT_NE(cn_of(built.signer->certificate()).find(c.cn_part), std::string::npos);
    // The token holds no CA certificate; its other end-entity certificate is no chain member.
    EXPECT_TRUE(built.signer->chain().empty());
    expect_signatures_verify(*built.signer);
    // Counted after signing, so it also shows that the signatures left no further session behind.
    EXPECT_EQ(sessions_on(fixture(c.label_key)), 1);
  }
  EXPECT_EQ(sessions_on(fixture(c.label_key)), 0);
}

// The cases reach a certificate by id, by label and by slot index. SplitIdWinsOverLabel gives a
// label that must be ignored and an id with blanks around it, so it passes only if the id takes
// precedence and " 0a " is read as the byte 0a.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenSigners,
    ::testing::Values(
        TokenCase{"MainById",
                  {.mode = "pkcs11", .token_label = "*", .cert_id_hex = "01"},
                  "TOKEN_MAIN_LABEL",
                  "TOKEN_MAIN_PIN",
                  "Šćepanović",
                  KeyType::Rsa},
        TokenCase{"MainBySlotIndex",
                  {.mode = "pkcs11", .slot_index = -1, .cert_id_hex = "01"},
                  "TOKEN_MAIN_LABEL",
                  "TOKEN_MAIN_PIN",
                  "Šćepanović",
                  KeyType::Rsa},
        TokenCase{"MainIdentityById",
                  {.mode = "pkcs11", .token_label = "*", .cert_id_hex = "02"},
                  "TOKEN_MAIN_LABEL",
                  "TOKEN_MAIN_PIN",
                  "IDENTITET",
                  KeyType::Rsa},
        TokenCase{"MainByLabel",
                  {.mode = "pkcs11", .token_label = "*", .cert_label = "potpis"},
                  "TOKEN_MAIN_LABEL",
                  "TOKEN_MAIN_PIN",
                  "Šćepanović",
                  KeyType::Rsa},
        // Certificate 0A with its key under 0B: the key id is found by the lone private key.
        TokenCase{"SplitByUpperCaseId",
                  {.mode = "pkcs11", .token_label = "*", .cert_id_hex = "0A"},
                  "TOKEN_SPLIT_LABEL",
                  "TOKEN_SPLIT_PIN",
                  "Šćepanović",
                  KeyType::Rsa},
        TokenCase{
            "SplitIdWinsOverLabel",
            {.mode = "pkcs11", .token_label = "*", .cert_label = "kriva", .cert_id_hex = " 0a "},
            "TOKEN_SPLIT_LABEL",
            "TOKEN_SPLIT_PIN",
            "Šćepanović",
            KeyType::Rsa},
        TokenCase{"SplitByLabels",
                  {.mode = "pkcs11",
                   .token_label = "*",
                   .cert_label = "$TOKEN_SPLIT_CERT_LABEL",
                   .key_label = "$TOKEN_SPLIT_KEY_LABEL"},
                  "TOKEN_SPLIT_LABEL",
                  "TOKEN_SPLIT_PIN",
                  "Šćepanović",
                  KeyType::Rsa},
        // SoftHSM has no CKM_ECDSA_SHA256: hashed here, signed raw, r||s turned into DER.
        TokenCase{"EcById",
                  {.mode = "pkcs11", .token_label = "*", .cert_id_hex = "01"},
                  "TOKEN_EC_LABEL",
                  "TOKEN_EC_PIN",
                  "POTPIS",
                  KeyType::Ec},
        TokenCase{"EcByLabel",
                  {.mode = "pkcs11", .token_label = "*", .cert_label = "potpis"},
                  "TOKEN_EC_LABEL",
                  "TOKEN_EC_PIN",
                  "POTPIS",
                  KeyType::Ec}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is the id under which the private key is to be searched. It is the certificate's id
// if a key has it, otherwise the id of the token's only visible private key, and otherwise the
// certificate's id again.
TEST(FindPrivateKeyId, PairsCertificateAndKey) {
  using Bytes = std::vector<unsigned char>;
  auto open = [](const char* label_key, const std::string& pin) {
    return pades_core::pkcs11::Session::open(module_path(), std::nullopt, fixture(label_key), pin);
  };
  {
    // The block closes this session before the next one opens. PKCS#11 shares the login among an
    // application's sessions on a token, so a logged-in session still open here would make the key
    // visible to the one without a PIN.
    auto split = open("TOKEN_SPLIT_LABEL", fixture("TOKEN_SPLIT_PIN"));
    EXPECT_EQ(pades_core::_find_private_key_id(*split, {0x0a}), Bytes{0x0b});
  }
  {
    // Without login no key is visible: the certificate's own id comes back.
    auto split = open("TOKEN_SPLIT_LABEL", "");
    EXPECT_EQ(pades_core::_find_private_key_id(*split, {0x0a}), Bytes{0x0a});
  }
  auto main = open("TOKEN_MAIN_LABEL", fixture("TOKEN_MAIN_PIN"));
  // With two keys present the one having the same id is taken, so the lone-key rule does not come
  // into play.
  EXPECT_EQ(pades_core::_find_private_key_id(*main, {0x02}), Bytes{0x02});
  // Two keys, neither with this id: the id itself.
  EXPECT_EQ(pades_core::_find_private_key_id(*main, {0x7f}), Bytes{0x7f});
  // Closes the session but keeps the object, which the last check still passes in.
  main->close();
  // A search on a closed session fails, and the operation still answers.
  EXPECT_EQ(pades_core::_find_private_key_id(*main, {0x0a}), Bytes{0x0a});
}

struct FailureCase {
  const char* name;
  CertConfig cert;  // pkcs11_lib "" means the fixture's module; token label is TOKEN_MAIN
  // Compared with the part of the error text before its first colon, so it must be the whole kind,
  // such as "ConfigError".
  std::string kind;
  // Each entry must occur somewhere in the text, in any order. An empty list checks the kind
  // alone.
  std::vector<std::string> words;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SignerFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SignerFailures, FailWithTheirTextsAndLeaveNoSession) {
  const auto& c = GetParam();
  CertConfig cert = c.cert;
  // The mode is compared exactly, so the cases "PKCS11" and "pkcs11 " skip both replacements and
  // reach build_signer with the library and label still unset.
  if (cert.mode == "pkcs11" && cert.pkcs11_lib.empty()) cert.pkcs11_lib = module_path();
  if (cert.mode == "pkcs11" && cert.token_label.empty())
    cert.token_label = fixture("TOKEN_MAIN_LABEL");
  // "*" asks for the right PIN. A case without a PIN stays without one, which is what NoPinNoKey
  // relies on to keep the private key invisible.
  if (cert.user_pin == "*") cert.user_pin = fixture("TOKEN_MAIN_PIN");
  try {
    pades_core::build_signer(cert);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    const std::string text = pades_core::error_text(e);
    // "Pkcs11Error: cannot load ..." is cut to "Pkcs11Error". A text with no colon is compared
    // whole and so fails with its full wording shown.
    EXPECT_EQ(text.substr(0, text.find(':')), c.kind) << text;
    for (const auto& w : c.words) EXPECT_NE(text.find(w), std::string::npos) << text;
    // The PIN must not show up in a message. An empty one is skipped, because find reports an
    // empty string at position 0 of any text and the check would fail.
    if (!cert.user_pin.empty()) {
      EXPECT_EQ(text.find(cert.user_pin), std::string::npos) << text;
    }
  }
  // Runs after the handler, so it covers each failure. WrongPin is a telling one: C_Login needs an
  // open session, which must be closed again when the login is refused.
  EXPECT_EQ(sessions_on(fixture("TOKEN_MAIN_LABEL")), 0);
}

// The first cases fail on the mode, the next on the hex id, and the rest at the token or the
// module. NoSuchKeyLabel uses a certificate label that exists, so the failure has to come from the
// key search and quote the key's label.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignerFailures,
    ::testing::Values(
        FailureCase{"ModeInCapitals",
                    {.mode = "PKCS11"},
                    "ConfigError",
                    {"Nepoznat mode certifikata: 'PKCS11'"}},
        FailureCase{"ModeCapitalised",
                    {.mode = "Pkcs12"},
                    "ConfigError",
                    {"Nepoznat mode certifikata: 'Pkcs12'"}},
        FailureCase{"ModeWithBlank",
                    {.mode = "pkcs11 "},
                    "ConfigError",
                    {"Nepoznat mode certifikata: 'pkcs11 '"}},
        FailureCase{"EmptyMode", {.mode = ""}, "ConfigError", {"Nepoznat mode certifikata: ''"}},
        FailureCase{"OddHex",
                    {.mode = "pkcs11", .user_pin = "*", .cert_id_hex = "010"},
                    "ConfigError",
                    {"010"}},
        FailureCase{"NotHex",
                    {.mode = "pkcs11", .user_pin = "*", .cert_id_hex = "0g"},
                    "ConfigError",
                    {"0g"}},
        FailureCase{"BlankInsidePair",
                    {.mode = "pkcs11", .user_pin = "*", .cert_id_hex = "0 1"},
                    "ConfigError",
                    {}},
        FailureCase{"NoPinNoKey",
                    {.mode = "pkcs11", .cert_id_hex = "01"},
                    "Pkcs11Error",
                    {"could not find private key (CKA_ID 01)"}},
        FailureCase{"WrongPin",
                    {.mode = "pkcs11", .user_pin = "999999", .cert_id_hex = "01"},
                    "Pkcs11Error",
                    {"C_Login: CKR_PIN_INCORRECT"}},
        FailureCase{"NoSuchCertificate",
                    {.mode = "pkcs11", .user_pin = "*", .cert_id_hex = "ff"},
                    "Pkcs11Error",
                    {"could not find certificate (CKA_ID ff)"}},
        FailureCase{
            "NoSuchKeyLabel",
            {.mode = "pkcs11", .user_pin = "*", .cert_label = "potpis", .key_label = "nema"},
            "Pkcs11Error",
            {"private key", "could not", "'nema'"}},
        FailureCase{"ModuleMissing",
                    {.mode = "pkcs11", .pkcs11_lib = "/nema/modul.so", .cert_id_hex = "01"},
                    "Pkcs11Error",
                    {"cannot load", "/nema/modul.so"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CertIdHex, DecodesEitherCaseAndBlanksBetweenPairs) {
  using Bytes = std::vector<unsigned char>;
  const std::pair<const char*, Bytes> good[] = {
      {"", {}}, {"0aFf", {0x0a, 0xff}}, {" 0a ff\t", {0x0a, 0xff}}, {"00\n01", {0x00, 0x01}}};
  // Blanks, tabs and line ends may stand around a pair but not inside it: " 0a ff\t" gives the
  // bytes 0a and ff, while "0 a" is refused below.
  for (const auto& [text, bytes] : good) EXPECT_EQ(pades_core::hex_decode(text), bytes) << text;
  // Covers an odd number of digits, a split pair, a prefix, letters beyond f and a separator that
  // is not a blank.
  for (const char* bad : {"0", "0a0", "0 a", "0x0a", "zz", "0a-ff"})
    EXPECT_THROW(pades_core::hex_decode(bad), pades_core::ConfigError) << bad;
  // Encoding writes two lower-case digits for each byte, so 0x0a keeps its leading zero and 0x00
  // becomes "00".
  EXPECT_EQ(pades_core::hex_encode(Bytes{0x0a, 0xff, 0x00}), "0aff00");
}

TEST(BuiltSigner, SessionClosesWhenReset) {
  const std::string label = fixture("TOKEN_EC_LABEL");
  BuiltSigner built = pades_core::build_signer({.mode = "pkcs11",
                                                .pkcs11_lib = module_path(),
                                                .token_label = label,
                                                .user_pin = fixture("TOKEN_EC_PIN"),
                                                .cert_id_hex = "01"});
  EXPECT_EQ(sessions_on(label), 1);
  // The signer goes first, as it signs through the session that is dropped next.
  built.signer.reset();
  built.session.reset();
  // built is still in scope here, so the closing is due to the resets and not to its destructor.
  EXPECT_EQ(sessions_on(label), 0);
}

}  // namespace
