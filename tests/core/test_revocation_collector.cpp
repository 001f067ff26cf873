// The validation context against the local OCSP responder and CRL server: the chain is built
// from the certificates at hand and caIssuers links, every non-root certificate gets an OCSP
// response (or a CRL when OCSP is down), and a revoked or unreachable status stops the signing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/net/revocation_collector.h"
#include "pades_core/errors.h"
#include "support/fixture.h"

using namespace pades_core;
using namespace pades_core::engine;
using velmora_test::fixture;
using velmora_test::run_command;
using velmora_test::TempDir;

namespace {

// A detached CMS signature made by OpenSSL's own tool, carrying the certificates in
// `certfile` besides the signer's.
Bytes openssl_cms(const TempDir& dir, const std::string& cert, const std::string& key,
                  const std::string& certfile) {
  velmora_test::write_file(dir.file("content.bin"), "content");
  std::vector<std::string> argv = {
      "openssl", "cms", "-sign",    "-binary", "-in",  dir.file("content.bin"), "-signer", cert,
      "-inkey",  key,   "-outform", "DER",     "-out", dir.file("sig.der")};
  if (!certfile.empty()) {
    argv.push_back("-certfile");
    argv.push_back(certfile);
  }
  const auto r = run_command(argv);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::string der = velmora_test::read_file(dir.file("sig.der"));
  return Bytes(der.begin(), der.end());
}

std::string subject_of(const Bytes& der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return {};
  char buf[512];
  X509_NAME_oneline(X509_get_subject_name(cert.get()), buf, sizeof buf);
  return buf;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

TEST(RevocationCollector, CoversSignerAndIntermediateByOcsp) {
  TempDir dir;
  // Only the signer's own certificate travels: the intermediate and the root come from the
  // caIssuers links.
  const Bytes cms = openssl_cms(dir, fixture("SIGNER_RSA_CERT"), fixture("SIGNER_RSA_KEY"), "");
  RevocationCollector collector;
  const ValidationData data = collector.collect(cms);

  std::vector<std::string> subjects;
  for (const auto& der : data.certificates) subjects.push_back(subject_of(der));
  auto has = [&](const std::string& part) {
    return std::any_of(subjects.begin(), subjects.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
  };
  EXPECT_EQ(data.certificates.size(), subjects.size());
  EXPECT_TRUE(has("OCSP")) << "the responder's certificate is part of the data";
  EXPECT_GE(data.certificates.size(), 4u);    // signer, intermediate, root, responder
  EXPECT_GE(data.ocsp_responses.size(), 2u);  // signer and intermediate

  // Each response is a successful one that OpenSSL can read.
  for (const auto& der : data.ocsp_responses) {
    const unsigned char* p = der.data();
    OcspResponsePtr r(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(r);
    EXPECT_EQ(OCSP_response_status(r.get()), OCSP_RESPONSE_STATUS_SUCCESSFUL);
  }
  // No duplicates.
  auto sorted = data.certificates;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(RevocationCollector, RevokedCertificateStops) {
  TempDir dir;
  const Bytes cms =
      openssl_cms(dir, fixture("REVOKED_CERT"), fixture("REVOKED_KEY"), fixture("CA_BUNDLE"));
  RevocationCollector collector;
  try {
    collector.collect(cms);
    FAIL() << "a revoked certificate was accepted";
  } catch (const RevocationError& e) {
    EXPECT_NE(lower(e.what()).find("opozvan"), std::string::npos) << e.what();
    EXPECT_NE(lower(e.what()).find("revoked"), std::string::npos) << e.what();
  }
}

TEST(RevocationCollector, UnknownStatusFallsBackToTheCrl) {
  TempDir dir;
  // OCSP says "unknown" for this one; the CRL does not list it, so the CRL settles it.
  const Bytes cms =
      openssl_cms(dir, fixture("UNKNOWN_CERT"), fixture("UNKNOWN_KEY"), fixture("CA_BUNDLE"));
  RevocationCollector collector;
  const ValidationData data = collector.collect(cms);
  EXPECT_GE(data.crls.size(), 1u);
}

// A private environment whose services the test stops one by one.
TEST(RevocationCollector, OcspDownUsesCrlAndBothDownFails) {
  TempDir env;
  const std::string src = std::getenv("VELMORA_SOURCE_DIR");
  auto r = run_command({"bash", src + "/tests/fixtures/start.sh", env.path()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto value = [&](const std::string& key) {
    const std::string text = velmora_test::read_file(env.file("fixture.env"));
    const auto at = text.find("\n" + key + "=");
    const auto start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
  };
  TempDir dir;
  const Bytes cms =
      openssl_cms(dir, value("SIGNER_RSA_CERT"), value("SIGNER_RSA_KEY"), value("CA_BUNDLE"));

  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path(), "ocsp"});
  {
    RevocationCollector collector;
    const ValidationData data = collector.collect(cms);
    EXPECT_TRUE(data.ocsp_responses.empty());
    EXPECT_GE(data.crls.size(), 2u);  // the intermediate's CRL and the root's
  }

  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path(), "http"});
  {
    RevocationCollector collector;
    try {
      collector.collect(cms);
      FAIL() << "no revocation data, yet no error";
    } catch (const RevocationError& e) {
      const std::string text = lower(error_text(e));
      EXPECT_NE(text.find("ocsp/crl"), std::string::npos) << text;
      EXPECT_NE(text.find("connection"), std::string::npos) << text;
    }
  }
  run_command({"bash", src + "/tests/fixtures/stop.sh", env.path()});
}

// Two CAs that name each other as issuer: the chain walk ends instead of looping, and the
// collection fails clearly because nothing gives the leaf's status.
TEST(RevocationCollector, IssuerLoopEndsWithAnError) {
  TempDir dir;
  auto openssl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    const auto r = run_command(args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  };
  velmora_test::write_file(dir.file("ca.ext"), "basicConstraints=critical,CA:TRUE\n");
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                       "-nodes"};
  auto self_signed = [&](const std::string& name) {
    std::vector<std::string> args = {"req",     "-x509",
                                     "-subj",   "/CN=Loop " + name,
                                     "-days",   "30",
                                     "-keyout", dir.file(name + ".key"),
                                     "-out",    dir.file(name + "0.pem")};
    args.insert(args.end(), ec.begin(), ec.end());
    openssl(args);
  };
  auto issue = [&](const std::string& name, const std::string& ca_cert, const std::string& ca_key,
                   bool is_ca) {
    std::vector<std::string> args = {
        "req", "-new", "-subj", "/CN=Loop " + name, "-out", dir.file(name + ".csr")};
    if (std::filesystem::exists(dir.file(name + ".key"))) {
      args.insert(args.end(), {"-key", dir.file(name + ".key")});
    } else {
      args.insert(args.end(), ec.begin(), ec.end());
      args.insert(args.end(), {"-keyout", dir.file(name + ".key")});
    }
    openssl(args);
    std::vector<std::string> sign = {"x509",  "-req",   "-in",  dir.file(name + ".csr"), "-CA",
                                     ca_cert, "-CAkey", ca_key, "-set_serial",           "7",
                                     "-days", "30",     "-out", dir.file(name + ".pem")};
    if (is_ca) sign.insert(sign.end(), {"-extfile", dir.file("ca.ext")});
    openssl(sign);
  };
  self_signed("A");
  self_signed("B");
  issue("A", dir.file("B0.pem"), dir.file("B.key"), true);  // A, issued by B
  issue("B", dir.file("A0.pem"), dir.file("A.key"), true);  // B, issued by A
  issue("Leaf", dir.file("A.pem"), dir.file("A.key"), false);
  velmora_test::write_file(dir.file("loop.pem"), velmora_test::read_file(dir.file("A.pem")) +
                                                     velmora_test::read_file(dir.file("B.pem")));
  const Bytes cms =
      openssl_cms(dir, dir.file("Leaf.pem"), dir.file("Leaf.key"), dir.file("loop.pem"));
  RevocationCollector collector;
  try {
    collector.collect(cms);
    FAIL() << "no error";
  } catch (const RevocationError& e) {
    EXPECT_NE(std::string(e.what()).find("Loop Leaf"), std::string::npos) << e.what();
  }
}
