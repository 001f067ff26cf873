// Extending signed documents to B-LT and B-LTA: files signed by the signing pipeline and by a
// differently built signer (a CMS assembled with OpenSSL's own CMS_sign and time-stamp
// responder, with the test environment's keys) get the validation data of every signature and
// document time-stamp from the local OCSP responder, CRL server and caIssuers links, and are
// then verified offline by our verifier (everything it needs is in the /DSS), read by qpdf and
// pdfsig. A second run adds at most a new document time-stamp; a signature that does not hold
// is refused with nothing written.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <functional>

#include "core/inspection_pdf_builder.h"
#include "core/signing_checks.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"
#include "support/key_sources.h"

namespace {

using namespace inspection_test;
using pades_core::extend_pdf;
using pades_core::ExtendConfig;
using pades_core::ExtendResult;
using velmora_test::fixture;
using velmora_test::read_file;
using velmora_test::run_command;
using velmora_test::TempDir;

// A key and certificate of the test environment, from its PEM files.
Identity environment_identity(const std::string& cert_key, const std::string& key_key) {
  Identity id;
  BioPtr cert_bio(BIO_new_file(fixture(cert_key).c_str(), "r"));
  BioPtr key_bio(BIO_new_file(fixture(key_key).c_str(), "r"));
  require(cert_bio && key_bio, "PEM files of " + cert_key);
  id.cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  id.key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  require(id.cert && id.key, "reading " + cert_key);
  return id;
}

const Identity& foreign_signer() {
  static const Identity id = environment_identity("SIGNER_RSA_CERT", "SIGNER_RSA_KEY");
  return id;
}
const Identity& foreign_tsa() {
  static const Identity id = environment_identity("TSA_CERT", "TSA_KEY");
  return id;
}

// A signature of the differently built signer carrying its own certificate only: the chain
// above it comes from the caIssuers links.
SignatureSpec foreign_signature(bool time_stamped, const std::string& entries = "") {
  CmsSpec cms(&foreign_signer());
  cms.with_certs({foreign_signer().cert.get()});
  if (time_stamped) cms.with_timestamp(&foreign_tsa(), std::time(nullptr) - 120);
  SignatureSpec spec = SignatureSpec().with_field("Potpis1").with_cms(cms).with_entries(entries);
  spec.reserve = 12000;
  return spec;
}

std::string foreign_file(const TempDir& dir, bool time_stamped, const std::string& entries = "") {
  PdfBuilder pdf;
  pdf.add(foreign_signature(time_stamped, entries));
  const std::string path = dir.file("tudji.pdf");
  velmora_test::write_file(path, pdf.bytes());
  return path;
}

std::string own_file(const TempDir& dir, const std::string& level) {
  pades_core::SignConfig sign;
  sign.pades_level = level;
  sign.tsa_url = fixture("TSA_URL");
  sign.visible = false;
  const std::string path = dir.file("nas.pdf");
  pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), path, velmora_test::p12_rsa(), sign);
  return path;
}

const std::string kCertificationP1 =
    "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</Type/TransformParams/P "
    "1/V/1.2>>>>]";

ExtendConfig config(const std::string& level) {
  ExtendConfig c;
  c.level = level;
  c.tsa_url = fixture("TSA_URL");
  c.system_trust = false;
  c.trust_files = {fixture("ROOT_CERT")};
  return c;
}

// Offline, with the test root as the only anchor: every record holds, its revocation status
// read from the document.
void expect_all_pass_offline(const std::string& path, size_t records) {
  pades_core::VerifyOptions options;
  options.system_trust = false;
  options.trust_files = {fixture("ROOT_CERT")};
  options.offline = true;
  const auto sigs = pades_core::verify_pdf(path, options);
  ASSERT_TRUE(sigs);
  ASSERT_EQ(sigs->size(), records);
  for (const auto& s : *sigs) {
    EXPECT_EQ(s.indication, "TOTAL-PASSED")
        << s.field << ": " << s.sub_indication << " " << s.explanation;
    EXPECT_EQ(s.revocation, "good") << s.field;
    EXPECT_TRUE(s.trusted) << s.field;
  }
}

// pdfsig verifies signatures (not document time-stamps) and lists every one.
void expect_outside_tools_accept(const std::string& path, size_t signatures, size_t records) {
  velmora_test::expect_qpdf_clean(path);
  velmora_test::expect_pdfsig_valid_before_updates(path, records, signatures);
}

struct ExtendCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  const char* level;
  size_t records_after;  // signatures and document time-stamps of the extended file
  bool archive;          // a document time-stamp is added
};

class Extension : public testing::TestWithParam<ExtendCase> {};

TEST_P(Extension, AddsWhatOfflineVerificationNeeds) {
  const ExtendCase& c = GetParam();
  TempDir dir;
  const std::string in = c.make(dir);
  const std::string before = read_file(in);
  const std::string out = dir.file("prosiren.pdf");
  const ExtendResult result = extend_pdf(in, out, config(c.level));

  EXPECT_EQ(read_file(in), before) << "input changed";
  const std::string after = read_file(out);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << "output does not start with the input";
  EXPECT_GE(result.certificates_added, 2u);  // at least the signer's and its issuer's
  EXPECT_GE(result.ocsp_responses_added + result.crls_added, 2u);
  EXPECT_EQ(result.document_timestamp_added, c.archive);
  expect_outside_tools_accept(out, 1, c.records_after);
  expect_all_pass_offline(out, c.records_after);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Extension,
    testing::Values(
        ExtendCase{"own_b_b_to_b_lt", [](const TempDir& d) { return own_file(d, "B-B"); }, "B-LT",
                   1, false},
        ExtendCase{"own_b_t_to_b_lta", [](const TempDir& d) { return own_file(d, "B-T"); }, "B-LTA",
                   2, true},
        ExtendCase{"foreign_b_b_to_b_lt", [](const TempDir& d) { return foreign_file(d, false); },
                   "B-LT", 1, false},
        ExtendCase{"foreign_b_t_to_b_lt", [](const TempDir& d) { return foreign_file(d, true); },
                   "B-LT", 1, false},
        ExtendCase{"foreign_b_t_to_b_lta", [](const TempDir& d) { return foreign_file(d, true); },
                   "pades-b-lta", 2, true},
        // Certified with no changes allowed: validation data and document time-stamps are.
        ExtendCase{"certified_p1_to_b_lta",
                   [](const TempDir& d) { return foreign_file(d, true, kCertificationP1); },
                   "B-LTA", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every existing /DSS entry stays; a second run finds nothing missing and the copy is the
// input byte for byte.
TEST(Extension, SecondRunToBLtAddsNothing) {
  TempDir dir;
  const std::string in = own_file(dir, "B-LT");
  const std::string once = dir.file("jednom.pdf");
  const ExtendResult first = extend_pdf(in, once, config("B-LT"));
  EXPECT_EQ(first.certificates_added + first.ocsp_responses_added + first.crls_added, 0u);
  EXPECT_EQ(read_file(once), read_file(in));

  const std::string foreign = foreign_file(dir, true);
  const std::string extended = dir.file("prosiren.pdf");
  extend_pdf(foreign, extended, config("B-LT"));
  const std::string again = dir.file("ponovo.pdf");
  const ExtendResult second = extend_pdf(extended, again, config("B-LT"));
  EXPECT_EQ(second.certificates_added + second.ocsp_responses_added + second.crls_added, 0u);
  EXPECT_FALSE(second.document_timestamp_added);
  EXPECT_EQ(read_file(again), read_file(extended));
}

// Renewal: each run over a B-LTA file adds a document time-stamp over everything and nothing
// else (its authority's data is there already); every time-stamp verifies offline.
TEST(Extension, RenewsAnArchiveTwice) {
  TempDir dir;
  std::string current = own_file(dir, "B-LTA");
  for (int round = 1; round <= 2; ++round) {
    const std::string next = dir.file("obnova" + std::to_string(round) + ".pdf");
    const ExtendResult result = extend_pdf(current, next, config("B-LTA"));
    EXPECT_TRUE(result.document_timestamp_added);
    EXPECT_EQ(result.certificates_added + result.ocsp_responses_added + result.crls_added, 0u);
    const std::string before = read_file(current), after = read_file(next);
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    expect_outside_tools_accept(next, 1, 2 + round);
    expect_all_pass_offline(next, 2 + round);
    current = next;
  }
  pades_core::VerifyOptions options;
  options.system_trust = false;
  options.trust_files = {fixture("ROOT_CERT")};
  const auto sigs = pades_core::verify_pdf(current, options);
  ASSERT_TRUE(sigs && sigs->size() == 4);
  EXPECT_EQ(sigs->at(1).field, "ArhivskiZig1");
  EXPECT_EQ(sigs->at(2).field, "ArhivskiZig2");
  EXPECT_EQ(sigs->at(3).field, "ArhivskiZig3");
}

// An encrypted document keeps its encryption, and its new updates are readable with it.
TEST(Extension, KeepsTheEncryption) {
  TempDir dir;
  const std::string plain = dir.file("ulaz.pdf");
  const auto r = run_command({"qpdf", "--encrypt", "", "vlasnik-Lozinka1", "256", "--",
                              velmora_test::data_file("classic.pdf"), plain});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  pades_core::SignConfig sign;
  sign.pades_level = "B-T";
  sign.tsa_url = fixture("TSA_URL");
  sign.visible = false;
  const std::string in = dir.file("potpisan.pdf");
  pades_core::sign_pdf(plain, in, velmora_test::p12_rsa(), sign);
  const std::string out = dir.file("prosiren.pdf");
  extend_pdf(in, out, config("B-LTA"));
  const auto shown = [](const std::string& path) {
    return run_command({"qpdf", "--show-encryption", path}).output;
  };
  EXPECT_EQ(shown(out), shown(in));
  expect_outside_tools_accept(out, 1, 2);
  expect_all_pass_offline(out, 2);
}

struct RefusalCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  const char* level;
  const char* kind;
  std::vector<const char*> words;  // in the error text
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, WritesNothingAndSaysWhy) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string in = c.make(dir);
  const std::string before = read_file(in);
  const auto files_before = velmora_test::files_in(dir.path());
  ExtendConfig cfg = config(c.level);
  if (std::string(c.name) == "b_lta_without_tsa") cfg.tsa_url.clear();
  try {
    extend_pdf(in, dir.file("prosiren.pdf"), cfg);
    FAIL() << "extended despite " << c.name;
  } catch (const pades_core::Error& e) {
    EXPECT_EQ(e.kind(), c.kind) << e.what();
    for (const char* word : c.words)
      EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(in), before);
  EXPECT_EQ(velmora_test::files_in(dir.path()), files_before) << "something was left behind";
}

std::string tampered(const TempDir& dir) {
  PdfBuilder pdf;
  pdf.add(foreign_signature(true));
  const size_t at = pdf.bytes().find("(Ugovor) Tj");
  require(at != std::string::npos, "page text");
  pdf.bytes()[at + 5] = 'a';
  const std::string path = dir.file("izmijenjen.pdf");
  velmora_test::write_file(path, pdf.bytes());
  return path;
}

std::string revoked(const TempDir& dir) {
  pades_core::SignConfig sign;
  sign.pades_level = "B-B";
  sign.visible = false;
  pades_core::CertConfig cert = velmora_test::p12_rsa();
  cert.pkcs12_file = fixture("P12_REVOKED");
  cert.pkcs12_pass = fixture("P12_REVOKED_PASS");
  const std::string path = dir.file("opozvan.pdf");
  pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), path, cert, sign);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    testing::Values(RefusalCase{"failed_signature",
                                tampered,
                                "B-LT",
                                "ExtensionRefused",
                                {"„Potpis1“", "HASH_FAILURE", "ne popravlja"}},
                    RefusalCase{"unsigned_document",
                                [](const TempDir& d) {
                                  const std::string path = d.file("nepotpisan.pdf");
                                  velmora_test::write_file(
                                      path, read_file(velmora_test::data_file("classic.pdf")));
                                  return path;
                                },
                                "B-LTA",
                                "ExtensionRefused",
                                {"nije elektronski potpisan"}},
                    RefusalCase{"revoked_signer", revoked, "B-LT", "RevocationError", {"opozvan"}},
                    RefusalCase{"level_b_t",
                                [](const TempDir& d) { return own_file(d, "B-B"); },
                                "B-T",
                                "ConfigError",
                                {"B-LT ili B-LTA", "B-T"}},
                    RefusalCase{"b_lta_without_tsa",
                                [](const TempDir& d) { return own_file(d, "B-B"); },
                                "B-LTA",
                                "ConfigError",
                                {"TSA"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
