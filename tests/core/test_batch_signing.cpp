// Many documents with one key through sign_many: one login on the token for the whole series,
// a key that demands its PIN per signature asked once per document, each document atomic
// (a failure leaves no file and the series goes on), a stop after the current document, and
// at B-LT the OCSP responder and CRL server asked once per certificate, not per document.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/forwarded_token.h"
#include "support/key_sources.h"

using namespace pades_core;
using velmora_test::data_file;
using velmora_test::fixture;
using velmora_test::ForwardedTokenTest;
using velmora_test::lines_of;
using velmora_test::run_command;
using velmora_test::TempDir;

namespace {

SignConfig invisible(const std::string& level = "B-B", const std::string& tsa = "") {
  SignConfig s;
  s.pades_level = level;
  s.tsa_url = tsa;
  s.visible = false;
  return s;
}

size_t count_lines_with(const std::string& path, const std::string& needle) {
  size_t n = 0;
  for (const auto& line : lines_of(path)) n += line.find(needle) != std::string::npos;
  return n;
}

void expect_valid_signed(const std::string& path) {
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  velmora_test::expect_qpdf_clean(path);
  velmora_test::expect_pdfsig_valid(path, 1);
}

// A series in which some documents cannot be signed: each failure is reported with its error
// text in its own row and leaves no file (one fails only when its signed copy is moved into
// place: a folder stands under its name); the others are signed and valid.
TEST(BatchSigning, EachDocumentOnItsOwnAndEveryFailureReported) {
  TempDir dir;
  velmora_test::write_file(dir.file("damaged.pdf"), "%PDF-1.7\nthis is not a document\n");
  std::filesystem::create_directory(dir.file("6.pdf"));
  const std::vector<std::string> inputs = {data_file("classic.pdf"), dir.file("damaged.pdf"),
                                           dir.file("missing.pdf"),  data_file("xref_stream.pdf"),
                                           data_file("hybrid.pdf"),  data_file("classic.pdf"),
                                           data_file("classic.pdf")};
  const std::vector<std::string> outputs = {dir.file("1.pdf"), dir.file("2.pdf"), dir.file("3.pdf"),
                                            dir.file("4.pdf"), dir.file("5.pdf"), dir.file("1.pdf"),
                                            dir.file("6.pdf")};
  std::vector<size_t> started, finished;
  BatchOptions options;
  options.jobs = 2;
  options.started = [&](size_t i, size_t count, const std::string& path) {
    EXPECT_EQ(count, inputs.size());
    EXPECT_EQ(path, inputs[i]);
    started.push_back(i);
  };
  options.finished = [&](size_t i, const BatchFileResult&) { finished.push_back(i); };
  const auto results = sign_many(inputs, outputs, velmora_test::p12_rsa(), invisible(), options);

  ASSERT_EQ(results.size(), inputs.size());
  EXPECT_EQ(std::set(started.begin(), started.end()).size(), inputs.size());
  EXPECT_EQ(std::set(finished.begin(), finished.end()).size(), inputs.size());
  const std::vector<bool> ok = {true, false, false, true, true, false, false};
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    EXPECT_EQ(results[i].input_path, inputs[i]);
    EXPECT_EQ(results[i].output_path, outputs[i]);
    EXPECT_EQ(results[i].ok, ok[i]) << results[i].error;
    if (ok[i]) {
      EXPECT_TRUE(results[i].error.empty());
      expect_valid_signed(outputs[i]);
    } else {
      EXPECT_EQ(results[i].error.rfind(results[i].error_kind + ": ", 0), 0u) << results[i].error;
      EXPECT_FALSE(results[i].diagnostic.empty());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("2.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("3.pdf")));
  EXPECT_NE(results[2].error.find("missing.pdf"), std::string::npos) << results[2].error;
  // The second document written to the same output is refused, not written over the first.
  EXPECT_EQ(results[5].error_kind, "ConfigError");
  EXPECT_NE(results[5].error.find("već izlaz drugog dokumenta"), std::string::npos);
  EXPECT_EQ(results[6].error_kind, "PdfSigningError");
  EXPECT_NE(results[6].error.find("Ne mogu sačuvati izlazni fajl"), std::string::npos)
      << results[6].error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("6.pdf")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().extension(), ".pdf") << entry.path();
}

// What cannot serve any document fails the whole series before anything is written.
TEST(BatchSigning, UnusableKeyOrConfigurationSignsNothing) {
  TempDir dir;
  const std::vector<std::string> inputs = {data_file("classic.pdf")};
  const std::vector<std::string> outputs = {dir.file("out.pdf")};
  CertConfig wrong = velmora_test::p12_rsa();
  wrong.pkcs12_pass = "not the password";
  EXPECT_ANY_THROW(sign_many(inputs, outputs, wrong, invisible()));
  EXPECT_THROW(sign_many(inputs, outputs, velmora_test::p12_rsa(), invisible("B-T")), ConfigError);
  EXPECT_THROW(sign_many(inputs, {}, velmora_test::p12_rsa(), invisible()), ConfigError);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
}

// Stopping during the first document: it is finished and signed, no further one begins.
TEST(BatchSigning, StopFinishesTheCurrentDocumentOnly) {
  TempDir dir;
  std::atomic<bool> stop{false};
  BatchOptions options;
  options.started = [&](size_t, size_t, const std::string&) { stop = true; };
  const auto results =
      sign_many({data_file("classic.pdf"), data_file("classic.pdf"), data_file("classic.pdf")},
                {dir.file("a.pdf"), dir.file("b.pdf"), dir.file("c.pdf")}, velmora_test::p12_ec(),
                invisible(), [&] {
                  options.stop_after_current = &stop;
                  return options;
                }());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0].ok) << results[0].error;
  expect_valid_signed(dir.file("a.pdf"));
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(results[i].ok);
    EXPECT_EQ(results[i].error_kind, "SigningCancelled");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("c.pdf")));
}

// The token through the forwarding module, which logs every C_Login.
class TokenBatch : public ForwardedTokenTest {
 protected:
  CertConfig token(const char* label_key, const char* pin_key) const {
    CertConfig c;
    c.mode = "pkcs11";
    c.pkcs11_lib = velmora_test::forwarding_module();
    c.token_label = fixture(label_key);
    c.user_pin = fixture(pin_key);
    c.cert_id_hex = "01";
    return c;
  }

  std::vector<std::string> inputs(size_t n) const {
    return std::vector<std::string>(n, data_file("classic.pdf"));
  }
  std::vector<std::string> outputs(size_t n) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(dir_.file("out" + std::to_string(i) + ".pdf"));
    return out;
  }
};

TEST_F(TokenBatch, OneLoginForTheWholeSeries) {
  BatchOptions options;
  options.jobs = 3;
  const auto results = sign_many(inputs(5), outputs(5), token("TOKEN_MAIN_LABEL", "TOKEN_MAIN_PIN"),
                                 invisible(), options);
  for (const auto& result : results) {
    EXPECT_TRUE(result.ok) << result.error;
    expect_valid_signed(result.output_path);
  }
  EXPECT_EQ(lines_of(log_), std::vector<std::string>{"login 1 6"});
}

// A key that demands its own PIN for every signature gets it for every document, through the
// caller's question, while the user logs in once.
TEST_F(TokenBatch, SignaturePinAskedForEveryDocument) {
  CertConfig cert = token("TOKEN_ALWAYS_LABEL", "TOKEN_ALWAYS_PIN");
  std::atomic<int> asked{0};
  cert.ask_signature_pin = [&](const SignaturePinRequest&) -> std::optional<std::string> {
    ++asked;
    return fixture("TOKEN_ALWAYS_PIN");
  };
  BatchOptions options;
  options.jobs = 2;
  const auto results = sign_many(inputs(3), outputs(3), cert, invisible(), options);
  for (const auto& result : results) {
    EXPECT_TRUE(result.ok) << result.error;
    expect_valid_signed(result.output_path);
  }
  EXPECT_EQ(asked.load(), 3);
  EXPECT_EQ(lines_of(log_),
            (std::vector<std::string>{"login 1 6", "login 2 6", "login 2 6", "login 2 6"}));
}

// A private environment, so that the services' logs hold only this test's requests: a series
// of five documents asks the OCSP responder and the CRL server once for each response and CRL
// that every one of the five carries.
TEST(BatchValidationData, OneRequestPerCertificateNotPerDocument) {
  TempDir env;
  const std::string src = std::getenv("VELMORA_SOURCE_DIR");
  auto r = run_command({"bash", src + "/tests/fixtures/start.sh", env.path()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string text = velmora_test::read_file(env.file("fixture.env"));
  auto value = [&](const std::string& key) {
    const auto start = text.find("\n" + key + "=") + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  };
  CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = value("P12_ASCII");
  cert.pkcs12_pass = value("P12_ASCII_PASS");
  const SignConfig sign = invisible("B-LT", value("TSA_URL"));
  const std::string ocsp_log = env.file("run/ocsp.log");
  const std::string http_log = env.file("run/http.log");
  auto ocsp_requests = [&] { return count_lines_with(ocsp_log, " /ocsp"); };
  auto crl_requests = [&] { return count_lines_with(http_log, " /crl/"); };
  TempDir dir;

  // The environment's start asks its own services too.
  const size_t ocsp_before = ocsp_requests(), crl_before = crl_requests();
  std::vector<std::string> inputs, outputs;
  for (int i = 0; i < 5; ++i) {
    inputs.push_back(data_file("classic.pdf"));
    outputs.push_back(dir.file("series" + std::to_string(i) + ".pdf"));
  }
  BatchOptions options;
  options.jobs = 2;
  const auto results = sign_many(inputs, outputs, cert, sign, options);
  for (const auto& result : results) {
    EXPECT_TRUE(result.ok) << result.error;
    velmora_test::expect_qpdf_clean(result.output_path);
  }
  // Every document carries the same validation data, fetched once.
  auto dss_streams = [](const std::string& path, const char* key) {
    QPDF q;
    q.processFile(path.c_str());
    std::vector<std::string> streams;
    auto array = q.getRoot().getKey("/DSS").getKey(key);
    if (array.isArray())
      for (auto& item : array.aitems()) {
        auto buffer = item.getStreamData(qpdf_dl_generalized);
        streams.emplace_back(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
      }
    return streams;
  };
  const auto ocsps = dss_streams(outputs[0], "/OCSPs");
  const auto crls = dss_streams(outputs[0], "/CRLs");
  EXPECT_FALSE(ocsps.empty());
  for (const auto& output : outputs) {
    EXPECT_EQ(dss_streams(output, "/OCSPs"), ocsps) << output;
    EXPECT_EQ(dss_streams(output, "/CRLs"), crls) << output;
  }
  // Each response and each CRL that the five documents carry was asked for once.
  EXPECT_EQ(ocsp_requests() - ocsp_before, ocsps.size()) << velmora_test::read_file(ocsp_log);
  EXPECT_EQ(crl_requests() - crl_before, crls.size()) << velmora_test::read_file(http_log);
  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path()});
}

}  // namespace
