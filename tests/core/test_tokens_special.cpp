// Tokens with objects the shared fixture does not have, made in this process's own SoftHSM2
// folder (SOFTHSM2_CONF must be set before the module is initialised, hence a separate test
// executable): a certificate whose CKA_VALUE does not parse, a certificate whose two keys
// carry neither its id, and a token that holds the signer's CA certificates and an identity
// certificate beside the signer.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>

#include "pades_core/errors.h"
#include "pades_core/tokens.h"
#include "pkcs11/check.h"
#include "pkcs11/module.h"
#include "src/signer_factory.h"
#include "support/fixture.h"
#include "support/token_sessions.h"

namespace {

using velmora_test::fixture;

const char* const PIN = "13572468";
const char* const SO_PIN = "86427531";
const char* const ODD = "velmora-odd";
const char* const CHAIN = "velmora-chain";

velmora_test::TempDir* token_dir = nullptr;

std::string module_path() { return fixture("SOFTHSM_MODULE"); }

void run(const std::vector<std::string>& argv) {
  const auto r = velmora_test::run_command(argv);
  if (r.exit_code != 0) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    throw std::runtime_error(line + "failed: " + r.output);
  }
}

void pkcs11_tool(const char* token, std::vector<std::string> args) {
  args.insert(args.begin(), {"pkcs11-tool", "--module", module_path(), "--token-label", token,
                             "--login", "--pin", PIN});
  run(args);
}

std::string to_der(const std::string& pem_path, bool key) {
  static int counter = 0;
  const std::string out = token_dir->file("obj" + std::to_string(++counter) + ".der");
  if (key)
    run({"openssl", "pkey", "-in", pem_path, "-outform", "DER", "-out", out});
  else
    run({"openssl", "x509", "-in", pem_path, "-outform", "DER", "-out", out});
  return out;
}

// A certificate object with any bytes as its value, written past the parsing that
// pkcs11-tool would do.
void create_raw_certificate(const std::string& token, const std::vector<unsigned char>& id,
                            const std::string& label, const std::string& value) {
  using namespace pades_core::pkcs11;
  auto module = Module::load(module_path());
  CK_FUNCTION_LIST* f = module->functions();
  const CK_SLOT_ID slot = velmora_test::slot_of(module_path(), token);
  CK_SESSION_HANDLE h;
  check(f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h),
        "C_OpenSession");
  std::string pin = PIN;
  check(f->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(pin.data()), pin.size()), "C_Login");
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = CK_TRUE;
  std::vector<unsigned char> id_copy = id;
  std::string label_copy = label, value_copy = value, subject = "\x30\x00";
  CK_ATTRIBUTE tmpl[] = {
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_CERTIFICATE_TYPE, &type, sizeof type},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_ID, id_copy.data(), id_copy.size()},
      {CKA_LABEL, label_copy.data(), label_copy.size()},
      {CKA_SUBJECT, subject.data(), 2},
      {CKA_VALUE, value_copy.data(), value_copy.size()},
  };
  CK_OBJECT_HANDLE object;
  check(f->C_CreateObject(h, tmpl, sizeof tmpl / sizeof tmpl[0], &object), "C_CreateObject");
  f->C_CloseSession(h);
}

class SpecialTokens : public ::testing::Environment {
 public:
  void SetUp() override {
    token_dir = new velmora_test::TempDir();
    const std::string conf = token_dir->file("softhsm2.conf");
    std::filesystem::create_directory(token_dir->file("tokens"));
    velmora_test::write_file(conf, "directories.tokendir = " + token_dir->file("tokens") +
                                       "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    for (const char* label : {ODD, CHAIN})
      run({"softhsm2-util", "--init-token", "--free", "--label", label, "--pin", PIN, "--so-pin",
           SO_PIN});
    // Odd token: a signer certificate (01) whose two keys are 02 and 03.
    pkcs11_tool(ODD, {"--write-object", to_der(fixture("SIGNER_RSA_CERT"), false), "--type", "cert",
                      "--id", "01", "--label", "potpis"});
    for (const char* id : {"02", "03"})
      pkcs11_tool(ODD, {"--keypairgen", "--key-type", "rsa:1024", "--id", id, "--label",
                        std::string("kljuc-") + id});
    // Chain token: the signer with its key, the identity certificate, intermediate and root.
    pkcs11_tool(CHAIN, {"--write-object", to_der(fixture("SIGNER_RSA_CERT"), false), "--type",
                        "cert", "--id", "01", "--label", "potpis"});
    pkcs11_tool(CHAIN, {"--write-object", to_der(fixture("SIGNER_RSA_KEY"), true), "--type",
                        "privkey", "--id", "01", "--label", "potpis"});
    const std::pair<const char*, const char*> certs[] = {
        {"IDENTITET_CERT", "02"}, {"ROOT_CERT", "0d"}, {"INTERMEDIATE_CERT", "0c"}};
    for (const auto& [key, id] : certs)
      pkcs11_tool(CHAIN, {"--write-object", to_der(fixture(key), false), "--type", "cert", "--id",
                          id, "--label", key});
    // Written last, through the module itself.
    create_raw_certificate(ODD, {0x0a, 0xff}, "smeće", "ovo nije X.509 certifikat");
  }
  void TearDown() override {
    delete token_dir;
    token_dir = nullptr;
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new SpecialTokens);

X509* load_pem(const std::string& path) {
  const std::string pem = velmora_test::read_file(path);
  pades_core::engine::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
}

TEST(SpecialTokens, UnparsableValueKeepsIdAndLabel) {
  const auto certs = pades_core::list_pkcs11_certs(module_path(), ODD);
  ASSERT_EQ(certs.size(), 2u);
  const pades_core::TokenCertInfo odd{"0aff", "smeće", ""};
  const pades_core::TokenCertInfo good{"01", "potpis", "Đorđe Šćepanović"};
  EXPECT_NE(std::find(certs.begin(), certs.end(), odd), certs.end());
  EXPECT_NE(std::find(certs.begin(), certs.end(), good), certs.end());
}

TEST(SpecialTokens, TwoKeysWithNeitherIdLeaveTheCertificateIdAndTheKeySearchFails) {
  {
    auto session =
        pades_core::pkcs11::Session::open(module_path(), std::nullopt, std::string(ODD), PIN);
    EXPECT_EQ(session->find_objects(CKO_PRIVATE_KEY).size(), 2u);
    EXPECT_EQ(pades_core::_find_private_key_id(*session, {0x01}), std::vector<unsigned char>{0x01});
  }
  try {
    pades_core::build_signer({.mode = "pkcs11",
                              .pkcs11_lib = module_path(),
                              .token_label = ODD,
                              .user_pin = PIN,
                              .cert_id_hex = "01"});
    FAIL() << "no failure";
  } catch (const pades_core::Pkcs11Error& e) {
    EXPECT_STREQ(e.what(), "could not find private key (CKA_ID 01)");
  }
  EXPECT_EQ(
      velmora_test::open_session_count(module_path(), velmora_test::slot_of(module_path(), ODD)),
      0);
}

TEST(SpecialTokens, UnparsableCertificateCannotSign) {
  try {
    pades_core::build_signer({.mode = "pkcs11",
                              .pkcs11_lib = module_path(),
                              .token_label = ODD,
                              .user_pin = PIN,
                              .cert_id_hex = "0aff"});
    FAIL() << "no failure";
  } catch (const pades_core::Pkcs11Error& e) {
    EXPECT_NE(std::string(e.what()).find("could not read certificate (CKA_ID 0aff)"),
              std::string::npos)
        << e.what();
  }
}

TEST(SpecialTokens, ChainHoldsTheIssuersButNotTheIdentityCertificate) {
  auto built = pades_core::build_signer({.mode = "pkcs11",
                                         .pkcs11_lib = module_path(),
                                         .token_label = CHAIN,
                                         .user_pin = PIN,
                                         .cert_id_hex = "01"});
  pades_core::engine::X509Ptr intermediate(load_pem(fixture("INTERMEDIATE_CERT")));
  pades_core::engine::X509Ptr root(load_pem(fixture("ROOT_CERT")));
  const auto& chain = built.signer->chain();
  // Issuer order: the intermediate first, then the root, whatever order the token keeps.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(X509_cmp(chain[0].get(), intermediate.get()), 0);
  EXPECT_EQ(X509_cmp(chain[1].get(), root.get()), 0);
  const std::vector<unsigned char> data{'p', 'd', 'f'};
  const auto signature = built.signer->sign_sha256(data);
  pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                                 X509_get0_pubkey(built.signer->certificate())),
            1);
  EXPECT_EQ(
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()), 1);
}

}  // namespace
