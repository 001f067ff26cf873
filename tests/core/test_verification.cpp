// Signature verification, one table: each row makes its signed file itself (from the
// throw-away PKI of the inspection tests or from the test environment's signers), breaks or
// extends it as the case needs, and states the verdict that the verifier must give.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <functional>
#include <regex>

#include "core/inspection_pdf_builder.h"
#include "pades_core/pades_core.h"
#include "pades_core/validation_report.h"
#include "support/fixture.h"
#include "support/report_schema.h"

namespace {

using namespace inspection_test;
using pades_core::SignatureInfo;
using pades_core::VerifyOptions;
using velmora_test::fixture;
using velmora_test::TempDir;

const Attributes kCaName = {{"CN", "Test CA"}, {"O", "Test d.o.o."}, {"C", "ME"}};

std::string pem_file(const TempDir& dir, const std::string& name, X509* cert) {
  const std::string path = dir.file(name);
  BioPtr bio(BIO_new_file(path.c_str(), "w"));
  require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return path;
}

// A CRL of the throw-away CA listing `revoked` (revoked a year ago).
std::string crl_of(const std::vector<X509*>& revoked = {}) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(pki().ca.cert.get()));
  const std::time_t now = std::time(nullptr);
  ASN1_TIME* last = ASN1_TIME_set(nullptr, now - 86400);
  ASN1_TIME* next = ASN1_TIME_set(nullptr, now + 30 * 86400);
  ASN1_TIME* when = ASN1_TIME_set(nullptr, now - 365 * 86400);
  X509_CRL_set1_lastUpdate(crl, last);
  X509_CRL_set1_nextUpdate(crl, next);
  for (X509* cert : revoked) {
    X509_REVOKED* entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(cert));
    X509_REVOKED_set_revocationDate(entry, when);
    X509_CRL_add0_revoked(crl, entry);
  }
  X509_CRL_sort(crl);
  require(X509_CRL_sign(crl, pki().ca.key.get(), EVP_sha256()) > 0, "X509_CRL_sign");
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  ASN1_TIME_free(last);
  ASN1_TIME_free(next);
  ASN1_TIME_free(when);
  X509_CRL_free(crl);
  return out;
}

// The signature time-stamp token that a CMS signature carries.
std::string token_of(const std::string& cms_der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cms_der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
  require(cms != nullptr, "d2i_CMS_ContentInfo");
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(
      si, CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1));
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value->value.sequence)),
                     static_cast<size_t>(ASN1_STRING_length(value->value.sequence)));
}

// A signer of the throw-away CA, valid only in 2024 and early 2025.
const Identity& expired_signer() {
  static const Identity id = [] {
    CertSpec spec = CertSpec()
                        .with_subject({{"CN", "Istekli Potpisnik"}, {"C", "ME"}})
                        .with_issuer(kCaName)
                        .with_serial({0x44});
    spec.not_before = "20240305140709Z";
    spec.not_after = "20250305140709Z";
    return make_identity(spec, pki().ca.key.get());
  }();
  return id;
}

// A detached CMS over `data` by an RSA signer of the throw-away CA, signed with RSA-PSS.
std::string rsa_pss_cms(const std::string& data) {
  static const Identity rsa = [] {
    Identity id;
    id.key.reset(EVP_RSA_gen(2048));
    id.cert = make_cert(CertSpec()
                            .with_subject({{"CN", "RSA-PSS Potpisnik"}, {"C", "ME"}})
                            .with_issuer(kCaName)
                            .with_serial({0x55}),
                        id.key.get(), pki().ca.key.get());
    return id;
  }();
  BioPtr in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
  const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_KEY_PARAM;
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  require(cms != nullptr, "CMS_sign");
  CMS_SignerInfo* si =
      CMS_add1_signer(cms.get(), rsa.cert.get(), rsa.key.get(), EVP_sha256(), flags);
  require(si != nullptr, "CMS_add1_signer");
  require(EVP_PKEY_CTX_set_rsa_padding(CMS_SignerInfo_get0_pkey_ctx(si), RSA_PKCS1_PSS_PADDING) > 0,
          "RSA-PSS padding");
  require(CMS_final(cms.get(), in.get(), nullptr, flags) == 1, "CMS_final");
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &algorithm);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  require(OBJ_obj2nid(oid) == NID_rsassaPss, "the signature is not RSA-PSS");
  require(CMS_add1_cert(cms.get(), pki().ca.cert.get()) == 1, "CMS_add1_cert");
  return der_of(cms.get());
}

// What a row gives to verify: the file, the options, and which record the row is about.
struct Made {
  std::string path;
  VerifyOptions options;
  size_t index = 0;
};

// The throw-away CA as the only anchor, offline.
Made own(const TempDir& dir, PdfBuilder& pdf, size_t index = 0) {
  Made made;
  made.path = dir.file("signed.pdf");
  velmora_test::write_file(made.path, pdf.bytes());
  made.options.system_trust = false;
  made.options.trust_files = {pem_file(dir, "ca.pem", pki().ca.cert.get())};
  made.options.offline = true;
  made.index = index;
  return made;
}

// A signature of the test environment, through the whole signing pipeline.
Made environment(const TempDir& dir, const std::string& p12, const std::string& level,
                 bool trust_root, bool offline) {
  pades_core::CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = fixture(p12);
  cert.pkcs12_pass = fixture(p12 + "_PASS");
  pades_core::SignConfig sign;
  sign.pades_level = level;
  sign.tsa_url = fixture("TSA_URL");
  sign.visible = false;
  Made made;
  made.path = dir.file(level + ".pdf");
  pades_core::sign_pdf(velmora_test::data_file("classic.pdf"), made.path, cert, sign);
  made.options.system_trust = !trust_root;
  if (trust_root) made.options.trust_files = {fixture("ROOT_CERT")};
  made.options.offline = offline;
  return made;
}

std::string stream_object(const std::string& data) {
  return "<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

const std::string kCertificationP1 =
    "/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams<</Type/TransformParams/P "
    "1/V/1.2>>>>]";

// An empty signature field "Prazno" (object 5), then a signature locking `locked` by FieldMDP,
// then an update that fills "Prazno", then the /DSS.
Made fill_after_field_lock(const TempDir& dir, const std::string& locked) {
  PdfBuilder pdf;
  const std::string empty_field =
      "<</FT/Sig/T(Prazno)/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132/P 3 0 R>>";
  pdf.add_update({{5, empty_field},
                  {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]/SigFlags 3>>>>"},
                  {3,
                   "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
                   "/Resources<<>>/Annots[5 0 R]>>"}});
  pdf.add(signature("Potpis1").with_entries(
      "/Reference[<</Type/SigRef/TransformMethod/FieldMDP/TransformParams<</Type/TransformParams"
      "/Action/Include/Fields[(" +
      locked + ")]/V/1.2>>>>]"));
  const int value = pdf.next_object();
  pdf.add_update({{value, "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached>>"},
                  {5, "<</FT/Sig/T(Prazno)/V " + std::to_string(value) +
                          " 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132/P 3 0 R>>"}});
  pdf.add_dss({crl_of()});
  return own(dir, pdf);
}

struct Row {
  const char* name;
  std::function<Made(const TempDir&)> make;
  const char* indication;
  const char* sub_indication;
  const char* modification;
};

class Verification : public testing::TestWithParam<Row> {};

TEST_P(Verification, GivesTheExpectedVerdict) {
  const Row& row = GetParam();
  TempDir dir;
  const Made made = row.make(dir);

  // Readers we did not write still read the file and list its signatures.
  const auto check = velmora_test::run_command({"qpdf", "--check", made.path});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const auto listed = velmora_test::run_command({"pdfsig", made.path});
  ASSERT_NE(listed.exit_code, 127) << "pdfsig is missing";
  EXPECT_TRUE(std::regex_search(listed.output, std::regex("Signature #1:"))) << listed.output;

  const auto result = pades_core::verify_pdf(made.path, made.options);
  ASSERT_TRUE(result.has_value());
  ASSERT_GT(result->size(), made.index);
  const SignatureInfo& info = result->at(made.index);
  EXPECT_EQ(info.indication, row.indication) << info.explanation;
  EXPECT_EQ(info.sub_indication, row.sub_indication) << info.explanation;
  EXPECT_EQ(info.modification, row.modification);
  EXPECT_FALSE(info.explanation.empty());
  if (info.indication == "TOTAL-PASSED") {
    EXPECT_TRUE(info.intact && info.signature_valid && info.trusted);
    EXPECT_EQ(info.revocation, "good");
    EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(true));
  }
  // Whole coverage is never claimed for a signature that does not hold.
  for (const SignatureInfo& record : *result) {
    if (!record.intact || !record.signature_valid) {
      EXPECT_NE(record.covers_whole_doc, std::optional<bool>(true)) << record.field;
    }
  }

  // The validation report of the same result is valid under the ETSI schema and states the
  // row's verdict for the row's signature.
  const std::string xml = pades_core::validation_report_xml(*result);
  EXPECT_EQ(velmora_test::report_schema_errors(xml), "") << xml;
  const std::string report =
      "/vr:ValidationReport/vr:SignatureValidationReport[" + std::to_string(made.index + 1) + "]";
  EXPECT_EQ(
      velmora_test::report_values(xml, report + "/vr:SignatureValidationStatus/vr:MainIndication"),
      std::vector<std::string>{pades_core::main_indication_uri(row.indication)});
  const std::vector<std::string> no_sub;
  EXPECT_EQ(
      velmora_test::report_values(xml, report + "/vr:SignatureValidationStatus/vr:SubIndication"),
      *row.sub_indication
          ? std::vector<std::string>{pades_core::sub_indication_uri(row.sub_indication)}
          : no_sub);
  EXPECT_EQ(velmora_test::report_values(xml, "//vr:SignatureValidationReport").size(),
            result->size());
  // The signature is named by the digest of its value, and its signer's certificate is one of
  // the listed validation objects.
  EXPECT_EQ(velmora_test::report_values(
                xml, report + "/vr:SignatureIdentifier/vr:DigestAlgAndValue/ds:DigestValue")
                .size(),
            1u);
  if (!info.signer.empty()) {
    const auto signer_ref = velmora_test::report_values(
        xml, report + "/vr:SignerInformation/vr:SignerCertificate/@VOReference");
    ASSERT_EQ(signer_ref.size(), 1u);
    EXPECT_EQ(velmora_test::report_values(
                  xml, "//vr:ValidationObject[@id='" + signer_ref[0] + "']/vr:ObjectType"),
              std::vector<std::string>{"urn:etsi:019102:validationObject:certificate"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, Verification,
    testing::Values(
        Row{"dss_only_update_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"no_revocation_data_offline",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              return own(dir, pdf);
            },
            "INDETERMINATE", "TRY_LATER", "none"},
        Row{"rsa_pss_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              SignatureSpec spec = signature();
              spec.sign_with = rsa_pss_cms;
              pdf.add(spec);
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"byte_changed_inside_the_range",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const size_t at = pdf.bytes().find("(Ugovor) Tj");
              require(at != std::string::npos, "page text");
              pdf.bytes()[at + 5] = 'a';
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        Row{"byte_changed_in_contents",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().changing_cms([](std::string der) {
                der[der.size() - 3] ^= 0x01;  // inside the signature value
                return der;
              }));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"certificate_swapped_in_the_cms",
            [](const TempDir& dir) {
              // Same issuer and serial number as the signer's, another key.
              static const Identity impostor =
                  make_identity(CertSpec()
                                    .with_subject({{"CN", "Neko Drugi"}})
                                    .with_issuer(kCaName)
                                    .with_serial({0x00, 0xAB}),
                                pki().ca.key.get());
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&pki().signer).with_certs({pki().ca.cert.get(), impostor.cert.get()})));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"page_content_replaced_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              pdf.add_update({{4, stream_object("BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET")}});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"page_pointed_at_new_content_after_signing",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              const int content = pdf.next_object();
              pdf.add_update({{content, stream_object("BT /F1 12 Tf 72 720 Td (Otkaz) Tj ET")},
                              {3, pdf.page(std::to_string(content) + " 0 R")}});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"first_of_two_valid_signatures",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"second_of_two_valid_signatures",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"certification_p1_followed_by_another_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1").with_entries(kCertificationP1));
              pdf.add(signature("Potpis2"));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-FAILED", "FORMAT_FAILURE", "disallowed"},
        Row{"certification_p1_followed_by_a_document_timestamp",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1").with_entries(kCertificationP1));
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 0);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"document_timestamp_after_a_signature",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature("Potpis1"));
              pdf.add(SignatureSpec().with_field("Zig").as_document_timestamp(
                  &pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              pdf.add_dss({crl_of()});
              return own(dir, pdf, 1);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"field_locked_by_fieldmdp_filled_after_signing",
            [](const TempDir& dir) { return fill_after_field_lock(dir, "Prazno"); }, "TOTAL-FAILED",
            "FORMAT_FAILURE", "disallowed"},
        Row{"field_not_locked_by_fieldmdp_filled_after_signing",
            [](const TempDir& dir) { return fill_after_field_lock(dir, "Drugo"); }, "TOTAL-PASSED",
            "", "allowed"},
        Row{"timestamp_token_from_another_signature",
            [](const TempDir& dir) {
              const std::string other =
                  make_cms("drugi dokument",
                           signer_cms().with_timestamp(&pki().tsa, utc(2026, 1, 5, 10, 0, 0)));
              PdfBuilder pdf;
              pdf.add(signature().with_cms(signer_cms().with_raw_token(token_of(other))));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "HASH_FAILURE", "allowed"},
        Row{"signer_revoked_on_the_crl",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of({pki().signer.cert.get()})});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "REVOKED", "allowed"},
        Row{"signer_under_a_root_that_is_not_trusted",
            [](const TempDir& dir) {
              static const Identity stranger =
                  make_identity(CertSpec().with_subject({{"CN", "Strani CA"}}).with_serial({0x77}));
              PdfBuilder pdf;
              pdf.add(signature());
              pdf.add_dss({crl_of()});
              Made made = own(dir, pdf);
              made.options.trust_files = {pem_file(dir, "stranger.pem", stranger.cert.get())};
              return made;
            },
            "INDETERMINATE", "NO_CERTIFICATE_CHAIN_FOUND", "allowed"},
        Row{"expired_signer_without_timestamp",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "INDETERMINATE", "OUT_OF_BOUNDS_NO_POE", "allowed"},
        Row{"expired_signer_time_stamped_while_valid",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                      .with_timestamp(&pki().tsa, utc(2024, 6, 1, 12, 0, 0))));
              pdf.add_dss({crl_of()});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        // The CRL revokes the time-stamp authority a year ago: a token from before that still
        // proves its time, one from after it proves nothing.
        Row{"expired_signer_time_stamped_before_its_authority_was_revoked",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  CmsSpec(&expired_signer())
                      .with_certs({pki().ca.cert.get(), expired_signer().cert.get()})
                      .with_timestamp(&pki().tsa, utc(2024, 6, 1, 12, 0, 0))));
              pdf.add_dss({crl_of({pki().tsa.cert.get()})});
              return own(dir, pdf);
            },
            "TOTAL-PASSED", "", "allowed"},
        Row{"timestamp_from_an_authority_revoked_before_it",
            [](const TempDir& dir) {
              PdfBuilder pdf;
              pdf.add(signature().with_cms(
                  signer_cms().with_timestamp(&pki().tsa, std::time(nullptr) - 30 * 86400)));
              pdf.add_dss({crl_of({pki().tsa.cert.get()})});
              return own(dir, pdf);
            },
            "TOTAL-FAILED", "SIG_CRYPTO_FAILURE", "allowed"},
        Row{"environment_revoked_signer_by_ocsp",
            [](const TempDir& dir) { return environment(dir, "P12_REVOKED", "B-B", true, false); },
            "TOTAL-FAILED", "REVOKED", "none"},
        Row{"environment_b_t_online",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-T", true, false); },
            "TOTAL-PASSED", "", "none"},
        Row{"environment_b_lta_offline_with_its_root",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-LTA", true, true); },
            "TOTAL-PASSED", "", "allowed"},
        Row{"environment_b_lta_document_timestamp",
            [](const TempDir& dir) {
              Made made = environment(dir, "P12_EC", "B-LTA", true, true);
              made.index = 1;
              return made;
            },
            "TOTAL-PASSED", "", "none"},
        Row{"environment_b_lta_without_its_root",
            [](const TempDir& dir) { return environment(dir, "P12_EC", "B-LTA", false, true); },
            "INDETERMINATE", "NO_CERTIFICATE_CHAIN_FOUND", "allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
