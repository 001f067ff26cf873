// Encrypted inputs, made here from the test PDFs with qpdf --encrypt. A document protected by
// an owner password only signs when its permissions allow filling in form fields: the update
// keeps the document's encryption (its strings and streams are encrypted with the document's
// key and method, the signature's /Contents is not), and qpdf, pdfsig, OpenSSL and our own
// verifier accept the result. One whose permissions forbid it is refused without output; one
// with a user password opens only with that password, which no message repeats.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "core/signing_checks.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"
#include "support/key_sources.h"

namespace {

using namespace pades_core;
using velmora_test::data_file;
using velmora_test::fixture;
using velmora_test::read_file;
using velmora_test::run_command;
using velmora_test::TempDir;

constexpr const char* kOwner = "vlasnik-Lozinka1";
constexpr const char* kUser = "korisnik-Lozinka2";

// `source` (a test PDF) encrypted by qpdf with the given user password and key options.
std::string encrypted(const TempDir& dir, const std::string& source, const std::string& user,
                      const std::vector<std::string>& options) {
  const std::string out = dir.file("ulaz.pdf");
  std::vector<std::string> argv{"qpdf", "--allow-weak-crypto", "--encrypt", user, kOwner};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--", data_file(source), out});
  const auto r = run_command(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return out;
}

// What qpdf says of a file's encryption (R, P, the methods), the password given if needed.
std::string encryption_of(const std::string& path, const std::string& password = {}) {
  std::vector<std::string> argv{"qpdf", "--show-encryption", path};
  if (!password.empty()) argv.insert(argv.begin() + 1, "--password=" + password);
  return run_command(argv).output;
}

SignConfig visible_bb() {
  SignConfig s;
  s.pades_level = "B-B";
  s.reason = "Odobreno — čćžšđ";
  s.location = "Podgorica";
  s.box = PdfBox{40, 40, 240, 100};
  return s;
}

VerifyOptions test_trust(const std::string& password = {}) {
  VerifyOptions o;
  o.system_trust = false;
  o.trust_files = {fixture("ROOT_CERT")};
  o.pdf_password = password;
  return o;
}

// Our verifier: `count` signatures, each intact, its value valid, nothing changed after it.
void expect_verifier_accepts(const std::string& path, size_t count,
                             const std::string& password = {}) {
  const auto records = verify_pdf(path, test_trust(password));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), count);
  for (const SignatureInfo& info : *records) {
    EXPECT_TRUE(info.intact) << info.field << ": " << info.explanation;
    EXPECT_TRUE(info.signature_valid) << info.field << ": " << info.explanation;
    EXPECT_NE(info.modification, "disallowed") << info.field << ": " << info.explanation;
  }
  EXPECT_EQ(records->front().field, "Potpis1");
  EXPECT_EQ(records->front().reason, "Odobreno — čćžšđ");
  EXPECT_EQ(records->front().location, "Podgorica");
}

// The new signature's widget as qpdf decrypts it: the stamp's appearance stream reads as the
// content stream we wrote.
void expect_stamp_decrypts(const std::string& path, const std::string& password = {}) {
  QPDF q;
  q.processFile(path.c_str(), password.empty() ? nullptr : password.c_str());
  bool found = false;
  for (auto& field : q.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
    if (!field.getKey("/T").isString() || field.getKey("/T").getUTF8Value() != "Potpis1") continue;
    found = true;
    auto ap = field.getKey("/AP").getKey("/N");
    ASSERT_TRUE(ap.isStream());
    auto data = ap.getStreamData(qpdf_dl_generalized);
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_NE(text.find("BT"), std::string::npos) << text;
    EXPECT_NE(text.find("Tf"), std::string::npos) << text;
    EXPECT_EQ(field.getKey("/V").getKey("/Location").getUTF8Value(), "Podgorica");
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(q.numWarnings(), 0u);
}

struct Method {
  const char* name;
  const char* source;
  std::vector<std::string> options;
  const char* shown;  // what qpdf --show-encryption says of the input
};

class OwnerPasswordOnly : public testing::TestWithParam<Method> {};

TEST_P(OwnerPasswordOnly, SignsAndKeepsTheEncryption) {
  const Method& m = GetParam();
  TempDir dir;
  const std::string input = encrypted(dir, m.source, "", m.options);
  ASSERT_NE(encryption_of(input).find(m.shown), std::string::npos) << encryption_of(input);
  const std::string before = read_file(input);
  const std::string output = dir.file("potpisan.pdf");
  sign_pdf(input, output, velmora_test::p12_rsa(), visible_bb());

  velmora_test::expect_signed_copy(before, input, output, 1, dir.path());
  // Same security handler, key and permissions as the input.
  EXPECT_EQ(encryption_of(output), encryption_of(input));
  // The update's strings are not in clear text; the signature's /Contents is (checked above
  // by OpenSSL over the byte ranges).
  const std::string update = read_file(output).substr(before.size());
  EXPECT_EQ(update.find("(Podgorica)"), std::string::npos);
  EXPECT_EQ(update.find("(Potpis1)"), std::string::npos);
  EXPECT_NE(update.find("/Encrypt "), std::string::npos);
  expect_verifier_accepts(output, 1);
  expect_stamp_decrypts(output);

  // qpdf --decrypt gives a plain document with the field and its stamp.
  const auto r = run_command({"qpdf", "--decrypt", "--qdf", output, dir.file("plain.pdf")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string plain = read_file(dir.file("plain.pdf"));
  EXPECT_NE(plain.find("/T (Potpis1)"), std::string::npos);
  EXPECT_NE(plain.find("/Location (Podgorica)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Encrypted, OwnerPasswordOnly,
    testing::Values(
        Method{"aes256", "classic.pdf", {"256"}, "stream encryption method: AESv3"},
        Method{"aes256_xref_stream", "xref_stream.pdf", {"256"}, "stream encryption method: AESv3"},
        Method{"aes128", "classic.pdf", {"128", "--use-aes=y"}, "stream encryption method: AESv2"},
        Method{"rc4_128", "rotated.pdf", {"128", "--use-aes=n"}, "R = 3\n"},
        Method{"rc4_40", "classic.pdf", {"40"}, "R = 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// B-LTA: the /DSS and the document time-stamp updates are encrypted too, and every signature
// stays valid for our verifier and OpenSSL (pdfsig verifies the signature; it cannot verify
// document time-stamps).
TEST(EncryptedInput, SignsAtBLta) {
  TempDir dir;
  const std::string input = encrypted(dir, "classic.pdf", "", {"256"});
  const std::string output = dir.file("potpisan.pdf");
  SignConfig s = visible_bb();
  s.pades_level = "B-LTA";
  s.tsa_url = fixture("TSA_URL");
  sign_pdf(input, output, velmora_test::p12_rsa(), s);
  velmora_test::expect_qpdf_clean(output);
  velmora_test::expect_pdfsig_valid(output, 1);
  EXPECT_NE(run_command({"pdfsig", output}).output.find("Signature #2"), std::string::npos);
  EXPECT_EQ(encryption_of(output), encryption_of(input));
  expect_verifier_accepts(output, 2);
  QPDF q;
  q.processFile(output.c_str());
  EXPECT_TRUE(q.getRoot().getKey("/DSS").getKey("/Certs").isArray());
}

struct Forbidding {
  const char* name;
  std::vector<std::string> options;
};

class ForbiddingPermissions : public testing::TestWithParam<Forbidding> {};

TEST_P(ForbiddingPermissions, AreRefusedWithoutOutput) {
  TempDir dir;
  const std::string input = encrypted(dir, "classic.pdf", "", GetParam().options);
  const std::string before = read_file(input);
  try {
    sign_pdf(input, dir.file("potpisan.pdf"), velmora_test::p12_rsa(), visible_bb());
    FAIL() << "signed although the permissions forbid it";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("permissions forbid signing"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("zabranio popunjavanje polja"), std::string::npos);
  }
  EXPECT_EQ(read_file(input), before);
  EXPECT_EQ(velmora_test::files_in(dir.path()), std::vector<std::string>{"ulaz.pdf"});
}

// Bit 9 for revision 3 and later (AES-256: R6; RC4-128: R3); bit 6 for revision 2 (40 bits).
INSTANTIATE_TEST_SUITE_P(
    Encrypted, ForbiddingPermissions,
    testing::Values(Forbidding{"aes256_modify_none", {"256", "--modify=none"}},
                    Forbidding{"aes256_no_form", {"256", "--form=n", "--annotate=n"}},
                    Forbidding{"rc4_128_no_form", {"128", "--use-aes=n", "--form=n"}},
                    Forbidding{"rc4_40_no_annotate", {"40", "--annotate=n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Form filling allowed while other changes are not: signing is filling in a field.
TEST(EncryptedInput, FormFillingAloneIsEnough) {
  TempDir dir;
  const std::string input = encrypted(dir, "classic.pdf", "", {"256", "--modify=form"});
  ASSERT_NE(encryption_of(input).find("modify other: not allowed"), std::string::npos)
      << encryption_of(input);
  sign_pdf(input, dir.file("potpisan.pdf"), velmora_test::p12_rsa(), visible_bb());
  velmora_test::expect_pdfsig_valid(dir.file("potpisan.pdf"), 1);
  expect_verifier_accepts(dir.file("potpisan.pdf"), 1);
}

TEST(EncryptedInput, UserPasswordIsNeededAndNeverRepeated) {
  TempDir dir;
  const std::string input = encrypted(dir, "classic.pdf", kUser, {"256"});
  const std::string output = dir.file("potpisan.pdf");
  for (const std::string& given : {std::string(), std::string("pogresna-lozinka")}) {
    SignConfig s = visible_bb();
    s.pdf_password = given;
    try {
      sign_pdf(input, output, velmora_test::p12_rsa(), s);
      FAIL() << "signed without the user password";
    } catch (const PdfPasswordError& e) {
      const std::string text = error_text(e);
      EXPECT_NE(text.find(given.empty() ? "password required" : "password incorrect"),
                std::string::npos)
          << text;
      if (!given.empty()) {
        EXPECT_EQ(text.find(given), std::string::npos) << text;
      }
    }
    EXPECT_EQ(velmora_test::files_in(dir.path()), std::vector<std::string>{"ulaz.pdf"});
  }
  EXPECT_FALSE(verify_pdf(input, test_trust()).has_value());
  EXPECT_THROW(FormFieldLayers{input}, PdfPasswordError);

  SignConfig s = visible_bb();
  s.pdf_password = kUser;
  sign_pdf(input, output, velmora_test::p12_rsa(), s);
  auto check = run_command({"qpdf", std::string("--password=") + kUser, "--check", output});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  auto sig = run_command({"pdfsig", "-upw", kUser, output});
  EXPECT_NE(sig.output.find("Signature is Valid."), std::string::npos) << sig.output;
  EXPECT_EQ(encryption_of(output, kUser), encryption_of(input, kUser));
  velmora_test::expect_cms_verifies(output, dir.path());
  expect_verifier_accepts(output, 1, kUser);
  expect_stamp_decrypts(output, kUser);
  FormFieldLayers layers(output, kUser);
  EXPECT_GE(layers.page_count(), 1);
  EXPECT_TRUE(layers.page_layer(0).has_value());
}

// velmora-sign takes the document password from VELMORA_PDF_PASS only, for signing and for
// verifying, and never repeats it.
TEST(EncryptedInput, CommandLineTakesThePasswordFromTheEnvironment) {
  TempDir dir;
  const std::string input = encrypted(dir, "classic.pdf", kUser, {"256"});
  const std::string tool = velmora_test::bin_dir() + "/velmora-sign";
  const std::string p12_pass = "VELMORA_P12_PASS=" + fixture("P12_ASCII_PASS");
  const std::string pdf_pass = std::string("VELMORA_PDF_PASS=") + kUser;
  auto r = run_command(
      {"env", p12_pass, tool, "sign", input, dir.file("a.pdf"), "--p12", fixture("P12_ASCII")});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("PdfPasswordError"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.pdf")));

  r = run_command({"env", p12_pass, pdf_pass, tool, "sign", input, dir.file("a.pdf"), "--p12",
                   fixture("P12_ASCII"), "--reason", "Odobreno — čćžšđ", "--location",
                   "Podgorica"});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find(kUser), std::string::npos) << r.output;
  expect_verifier_accepts(dir.file("a.pdf"), 1, kUser);

  r = run_command({"env", pdf_pass, tool, "verify", dir.file("a.pdf"), "--offline",
                   "--no-system-trust", "--trust", fixture("ROOT_CERT")});
  EXPECT_NE(r.output.find("Potpis1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kUser), std::string::npos) << r.output;
}

}  // namespace
