// B-T, B-LT and B-LTA through sign_pdf against the local TSA, OCSP responder and CRL server:
// the signature time-stamp verifies with OpenSSL, the /DSS covers every non-root certificate
// of the signer's and the TSA's chains, the document time-stamp covers the whole file, and
// every fault (TSA, OCSP/CRL, revoked certificate) fails cleanly with nothing written.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/base/ossl.h"
#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace pades_core::engine;
using velmora_test::fixture;
using velmora_test::run_command;
using velmora_test::TempDir;

namespace {

SignConfig level(const std::string& name, const std::string& tsa) {
  SignConfig s;
  s.pades_level = name;
  s.tsa_url = tsa;
  return s;
}

// A file that cannot be opened or parsed gives a null pointer instead of an exception.
X509Ptr load_pem(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // UTF-8 bytes in an error text would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The decoded contents of the /DSS arrays, one DER object in each Bytes, in the order the file
// lists them.
struct Dss {
  std::vector<Bytes> certs, ocsps, crls;
};

// Filters such as Flate are undone here, so the result is the plain DER, and equal certificates
// compare equal however their streams were compressed.
Bytes stream_bytes(QPDFObjectHandle stream) {
  auto buffer = stream.getStreamData(qpdf_dl_generalized);
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

Dss read_dss(const std::string& path) {
  QPDF q;
  q.processFile(path.c_str());
  Dss dss;
  auto dict = q.getRoot().getKey("/DSS");
  // Pairing each key with a pointer to its vector lets one loop body fill all three. A key that
  // holds no array leaves its vector empty, which is what the B-T case expects.
  for (auto [key, out] : {std::pair{"/Certs", &dss.certs}, std::pair{"/OCSPs", &dss.ocsps},
                          std::pair{"/CRLs", &dss.crls}}) {
    auto array = dict.getKey(key);
    if (array.isArray())
      for (auto& item : array.aitems()) out->push_back(stream_bytes(item));
  }
  return dss;
}

// The /Contents of the signature in field `name`.
Bytes signature_contents(const std::string& path, const std::string& name) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFAcroFormDocumentHelper forms(q);
  for (auto& field : forms.getFormFields())
    if (field.getFullyQualifiedName() == name) {
      // qpdf has already turned the written string into raw bytes, and these may include zeros, so
      // they are copied by iterator and not as a C string.
      const std::string s = field.getValue().getKey("/Contents").getStringValue();
      return Bytes(s.begin(), s.end());
    }
  return {};
}

// Whether the /DSS holds an OCSP response for the certificate or a CRL of its issuer.
bool covered(const Dss& dss, X509* cert, X509* issuer) {
  // OpenSSL compares certificate IDs together with their hash algorithm, so a response matches
  // here only if it identifies the certificate with SHA-1.
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert, issuer);
  bool found = false;
  for (const auto& der : dss.ocsps) {
    // The d2i functions move the pointer they are given, so a copy is passed and the vector's own
    // data pointer stays as it is.
    const unsigned char* p = der.data();
    OcspResponsePtr r(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
    OcspBasicPtr basic(r ? OCSP_response_get1_basic(r.get()) : nullptr);
    int status = -1;
    // The response must both list this certificate and call it good; an answer of revoked or
    // unknown does not count as coverage.
    if (basic &&
        OCSP_resp_find_status(basic.get(), id, &status, nullptr, nullptr, nullptr, nullptr) &&
        status == V_OCSP_CERTSTATUS_GOOD)
      found = true;
  }
  OCSP_CERTID_free(id);
  for (const auto& der : dss.crls) {
    const unsigned char* p = der.data();
    X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    // A CRL is matched by its issuer's name alone, so one CRL of the intermediate covers both the
    // signer's and the TSA's certificate.
    if (crl && X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) == 0)
      found = true;
  }
  return found;
}

// The count takes in document time-stamps as well as signatures, so a B-LTA file signed once is
// passed as 2.
void check_outside_tools(const std::string& path, size_t signatures) {
  velmora_test::expect_qpdf_clean(path);
  velmora_test::expect_pdfsig_valid_before_updates(path, signatures);
}

struct LevelCase {
  const char* name;
  const char* level;
  bool token;
  // This is the name of a fixture entry, not a URL; the test body looks it up. The default lets a
  // case leave it out.
  const char* tsa_key = "TSA_URL";
};

class LongTermLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(LongTermLevels, SignsAndCarriesWhatTheLevelNeeds) {
  const LevelCase& c = GetParam();
  TempDir dir;
  const std::string in = velmora_test::data_file("classic.pdf");
  const std::string out = dir.file("out.pdf");
  const std::string before = velmora_test::read_file(in);
  sign_pdf(in, out, c.token ? velmora_test::token_rsa() : velmora_test::p12_rsa(),
           level(c.level, fixture(c.tsa_key)));
  EXPECT_EQ(velmora_test::read_file(in), before);
  const std::string signed_bytes = velmora_test::read_file(out);
  // The original must be an unchanged prefix of the output, which shows that signing only appended
  // to the file. An output shorter than the input fails here too.
  ASSERT_EQ(signed_bytes.compare(0, before.size(), before), 0);

  const std::string lvl = c.level;
  check_outside_tools(out, lvl == "B-LTA" ? 2 : 1);

  // The signature time-stamp verifies against the test CA, over the signature value.
  const Bytes cms_der = signature_contents(out, "Potpis1");
  ASSERT_FALSE(cms_der.empty());
  const unsigned char* p = cms_der.data();
  // Parsing stops at the end of the outer DER element, so padding after the CMS inside /Contents
  // does no harm.
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
  ASSERT_TRUE(cms);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  // The -1 starts the search at the first attribute; a negative result means that the signature
  // carries no time-stamp.
  const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  ASSERT_GE(at, 0);
  // For a SEQUENCE, OpenSSL keeps the whole encoding, tag and length included, so these bytes can
  // be written out below as a complete DER token.
  ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
  ASSERT_TRUE(token && token->type == V_ASN1_SEQUENCE);
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  velmora_test::write_file(dir.file("token.der"),
                           std::string(reinterpret_cast<const char*>(token->value.sequence->data),
                                       static_cast<size_t>(token->value.sequence->length)));
  velmora_test::write_file(dir.file("value.bin"),
                           std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                       static_cast<size_t>(ASN1_STRING_length(value))));
  // With -token_in the input is read as a bare token, not as a full TSA response. OpenSSL hashes
  // value.bin itself and compares the result with the token's imprint, so a token made over
  // anything but the signature value fails.
  auto r = run_command({"openssl", "ts", "-verify", "-token_in", "-in", dir.file("token.der"),
                        "-data", dir.file("value.bin"), "-CAfile", fixture("CA_BUNDLE"),
                        "-untrusted", fixture("TSA_CERT")});
  EXPECT_NE(r.output.find("Verification: OK"), std::string::npos) << r.output;

  const Dss dss = read_dss(out);
  if (lvl == "B-T") {
    EXPECT_TRUE(dss.certs.empty() && dss.ocsps.empty() && dss.crls.empty());
  } else {
    // Every non-root certificate of both chains has its revocation data.
    X509Ptr root = load_pem(fixture("ROOT_CERT"));
    X509Ptr inter = load_pem(fixture("INTERMEDIATE_CERT"));
    X509Ptr signer = load_pem(fixture("SIGNER_RSA_CERT"));
    X509Ptr tsa = load_pem(fixture("TSA_CERT"));
    // Each certificate is paired with its direct issuer: the intermediate for the signer and the
    // TSA, the root for the intermediate. A wrong pairing would build an ID that no response
    // contains.
    EXPECT_TRUE(covered(dss, signer.get(), inter.get()));
    EXPECT_TRUE(covered(dss, tsa.get(), inter.get()));
    EXPECT_TRUE(covered(dss, inter.get(), root.get()));
    // Sorting a copy brings equal certificates next to each other, so adjacent_find reaches the
    // end only when there are no duplicates.
    auto sorted = dss.certs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "duplicates";
    // Four is the number of certificates loaded above; this checks the count, not which ones they
    // are.
    EXPECT_GE(dss.certs.size(), 4u);
  }

  const auto sigs = verify_pdf(out);
  ASSERT_TRUE(sigs);
  ASSERT_EQ(sigs->size(), lvl == "B-LTA" ? 2u : 1u);
  EXPECT_TRUE((*sigs)[0].has_timestamp);
  EXPECT_FALSE((*sigs)[0].ts_time.empty());
  if (lvl == "B-LTA") {
    const SignatureInfo& archive = (*sigs)[1];
    EXPECT_EQ(archive.subfilter, "ETSI.RFC3161");
    EXPECT_EQ(archive.field, "ArhivskiZig1");
    // Comparing with a filled optional fails for a missing answer as well as for false.
    EXPECT_EQ(archive.covers_whole_doc, std::optional<bool>(true));
    // The last byte range reaches the end of the file.
    EXPECT_EQ(signed_bytes.substr(signed_bytes.size() - 6), "%%EOF\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LongTermLevels,
    testing::Values(LevelCase{"BT_p12", "B-T", false}, LevelCase{"BLT_p12", "B-LT", false},
                    LevelCase{"BLTA_p12", "B-LTA", false}, LevelCase{"BT_token", "B-T", true},
                    LevelCase{"BLT_token", "B-LT", true}, LevelCase{"BLTA_token", "B-LTA", true},
                    // Tokens above 16 KB: /Contents is sized from the TSA's real token.
                    LevelCase{"BLTA_large_tokens", "B-LTA", false, "TSA_URL_BIG"}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The second signing starts from the first one's output and uses another key, so its /DSS has to
// keep the old certificates and add new ones without repeating the shared ones.
TEST(LongTermLevels, ExistingDssIsExtendedNotReplaced) {
  TempDir dir;
  const std::string in = velmora_test::data_file("classic.pdf");
  sign_pdf(in, dir.file("one.pdf"), velmora_test::p12_rsa(), level("B-LT", fixture("TSA_URL")));
  const Dss first = read_dss(dir.file("one.pdf"));
  sign_pdf(dir.file("one.pdf"), dir.file("two.pdf"), velmora_test::p12_ec(),
           level("B-LT", fixture("TSA_URL")));
  const Dss second = read_dss(dir.file("two.pdf"));
  for (const auto& der : first.certs)
    EXPECT_NE(std::find(second.certs.begin(), second.certs.end(), der), second.certs.end());
  EXPECT_GT(second.certs.size(), first.certs.size());  // the EC signer joined
  auto sorted = second.certs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "duplicates";
  const auto sigs = verify_pdf(dir.file("two.pdf"));
  ASSERT_TRUE(sigs && sigs->size() == 2);
  auto r = run_command({"qpdf", "--check", dir.file("two.pdf")});
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

struct FaultCase {
  const char* name;
  const char* tsa_key;
  const char* level;
  bool revoked;
  const char* words;  // in the lower-cased error text
};

class LongTermFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(LongTermFaults, FailCleanly) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string in = velmora_test::data_file("classic.pdf");
  const std::string before = velmora_test::read_file(in);
  CertConfig cert = velmora_test::p12_rsa();
  // Only the key file and its password are replaced; the other settings stay those of the usual
  // RSA key.
  if (c.revoked) {
    cert.pkcs12_file = fixture("P12_REVOKED");
    cert.pkcs12_pass = fixture("P12_REVOKED_PASS");
  }
  // A budget below the slow TSA's 20 s: the whole budget is the exchange's to wait.
  SignConfig s = level(c.level, fixture(c.tsa_key));
  s.network_timeout_s = 5;
  try {
    sign_pdf(in, dir.file("out.pdf"), cert, s);
    // FAIL returns from the test at once, so the checks after the catch block run only when
    // signing threw.
    FAIL() << "signed despite " << c.name;
  } catch (const std::exception& e) {
    const std::string text = lower(error_text(e));
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
  EXPECT_EQ(velmora_test::read_file(in), before);
  // The input lies outside this folder, so it must be wholly empty: a leftover temporary file
  // fails the test just as out.pdf would.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "something was left behind";
}

// The revoked case uses the working TSA, so its error has to come from the certificate. The words
// are written in lower case because the error text is lowered before the search.
INSTANTIATE_TEST_SUITE_P(
    Faults, LongTermFaults,
    testing::Values(FaultCase{"refused", "CLOSED_URL", "B-T", false, "connection"},
                    FaultCase{"http500", "TSA_URL_500", "B-T", false, "http error 500"},
                    FaultCase{"garbage", "TSA_URL_GARBAGE", "B-LT", false, "tsa"},
                    FaultCase{"rejected", "TSA_URL_REJECT", "B-LTA", false, "refused"},
                    FaultCase{"bad_nonce", "TSA_URL_BADNONCE", "B-T", false, "nonce"},
                    FaultCase{"slow", "TSA_URL_SLOW", "B-T", false, "timed out"},
                    FaultCase{"revoked", "TSA_URL", "B-LT", true, "revoked"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A private environment whose services the test stops: with OCSP down the CRLs serve; with
// the CRL server down as well, B-LT fails and writes nothing.
TEST(LongTermLevels, OcspDownUsesCrlsAndBothDownFails) {
  TempDir env;
  const std::string src = std::getenv("VELMORA_SOURCE_DIR");
  auto r = run_command({"bash", src + "/tests/fixtures/start.sh", env.path()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string text = velmora_test::read_file(env.file("fixture.env"));
  // The newline before the key and the equals sign after it keep P12_ASCII from matching
  // P12_ASCII_PASS or the tail of a longer name. The 2 skips those two characters: for TSA_URL the
  // value starts 7 + 2 = 9 characters after the match.
  auto value = [&](const std::string& key) {
    const auto start = text.find("\n" + key + "=") + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  };
  CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = value("P12_ASCII");
  cert.pkcs12_pass = value("P12_ASCII_PASS");
  const std::string in = velmora_test::data_file("classic.pdf");
  TempDir dir;

  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path(), "ocsp"});
  sign_pdf(in, dir.file("crl.pdf"), cert, level("B-LT", value("TSA_URL")));
  const Dss dss = read_dss(dir.file("crl.pdf"));
  // No OCSP response may be present, which shows that the coverage came from the CRLs alone.
  EXPECT_TRUE(dss.ocsps.empty());
  // Two CRLs answer to two issuers, the intermediate and the root.
  EXPECT_GE(dss.crls.size(), 2u);

  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path(), "http"});
  try {
    sign_pdf(in, dir.file("none.pdf"), cert, level("B-LT", value("TSA_URL")));
    // ADD_FAILURE does not return, unlike FAIL, so the services are still stopped at the end of
    // the test.
    ADD_FAILURE() << "signed without any revocation data";
  } catch (const RevocationError& e) {
    // Only a RevocationError is caught, so a failure of another type, such as one from the TSA,
    // escapes and fails the test.
    EXPECT_NE(lower(error_text(e)).find("connection"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.pdf")));
  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path()});
}

}  // namespace
