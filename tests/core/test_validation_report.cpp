// The validation report in the ETSI XML format, apart from the verifier (whose every verdict is
// also written as a report in test_verification): the URIs of every indication the standard
// defines, a report of hand-made records that must stay valid whatever text they carry, the
// times in UTC, and the refusal of a document without signatures.
#include <gtest/gtest.h>

#include "engine/verify/verdict.h"
#include "pades_core/errors.h"
#include "pades_core/validation_report.h"
#include "support/report_schema.h"

namespace {

using pades_core::main_indication_uri;
using pades_core::SignatureInfo;
using pades_core::sub_indication_uri;
using velmora_test::report_values;

// The two kinds of URI are formed differently. A main indication is written in lower case with its
// hyphen kept, so TOTAL-PASSED ends in total-passed, while a sub-indication keeps its capitals and
// underscores. That is why the loop can form its expected value by joining the prefix and the
// name.
TEST(ValidationReport, EveryIndicationOfTheStandardHasItsUri) {
  EXPECT_EQ(main_indication_uri("TOTAL-PASSED"), "urn:etsi:019102:mainindication:total-passed");
  EXPECT_EQ(main_indication_uri("TOTAL-FAILED"), "urn:etsi:019102:mainindication:total-failed");
  EXPECT_EQ(main_indication_uri("INDETERMINATE"), "urn:etsi:019102:mainindication:indeterminate");
  EXPECT_EQ(main_indication_uri("PASSED"), "urn:etsi:019102:mainindication:passed");
  EXPECT_EQ(main_indication_uri("FAILED"), "urn:etsi:019102:mainindication:failed");
  for (const char* sub : {"FORMAT_FAILURE",
                          "HASH_FAILURE",
                          "SIG_CRYPTO_FAILURE",
                          "REVOKED",
                          "SIG_CONSTRAINTS_FAILURE",
                          "CHAIN_CONSTRAINTS_FAILURE",
                          "CERTIFICATE_CHAIN_GENERAL_FAILURE",
                          "CRYPTO_CONSTRAINTS_FAILURE",
                          "EXPIRED",
                          "NOT_YET_VALID",
                          "POLICY_PROCESSING_ERROR",
                          "SIGNATURE_POLICY_NOT_AVAILABLE",
                          "TIMESTAMP_ORDER_FAILURE",
                          "NO_SIGNING_CERTIFICATE_FOUND",
                          "NO_CERTIFICATE_CHAIN_FOUND",
                          "REVOKED_NO_POE",
                          "REVOKED_CA_NO_POE",
                          "OUT_OF_BOUNDS_NO_POE",
                          "OUT_OF_BOUNDS_NOT_REVOKED",
                          "CRYPTO_CONSTRAINTS_FAILURE_NO_POE",
                          "NO_POE",
                          "TRY_LATER",
                          "SIGNED_DATA_NOT_FOUND",
                          "GENERIC"})
    EXPECT_EQ(sub_indication_uri(sub), std::string("urn:etsi:019102:subindication:") + sub);
  // Not a name of the standard, not even in another letter case.
  EXPECT_EQ(main_indication_uri("total-passed"), "");
  EXPECT_EQ(main_indication_uri(""), "");
  // Names match exactly, and an unknown one gives an empty string instead of an exception. The
  // next test relies on that to notice a verdict that has no URI.
  EXPECT_EQ(sub_indication_uri("hash_failure"), "");
  EXPECT_EQ(sub_indication_uri("SOMETHING_ELSE"), "");
}

// Ties the verifier's names to the report's: each finding goes through verdict_for and must come
// out with names that both URI functions know. The findings are listed by hand, so a new one is
// covered here once it is added to this list as well.
TEST(ValidationReport, EveryVerdictOfTheVerifierHasItsUris) {
  using pades_core::engine::Finding;
  for (Finding finding :
       {Finding::Passed, Finding::PassedRevokedLater, Finding::Unreadable, Finding::PartialCoverage,
        Finding::DigestMismatch, Finding::SignatureValue, Finding::Modified, Finding::WeakAlgorithm,
        Finding::NotYetValid, Finding::Revoked, Finding::RevokedNoPoe,
        Finding::NoSigningCertificate, Finding::SigningCertificateUnnamed, Finding::NoChain,
        Finding::Expired, Finding::ChainFailure, Finding::RevocationUnknown, Finding::OverBudget}) {
    const auto verdict = pades_core::engine::verdict_for(finding);
    EXPECT_NE(main_indication_uri(indication_name(verdict.indication)), "");
    // An empty name stands for a verdict without a sub-indication, so there is no URI to expect.
    if (!verdict.sub_indication.empty()) {
      EXPECT_NE(sub_indication_uri(verdict.sub_indication), "") << verdict.sub_indication;
    }
  }
}

// A record filled in without a PDF or the verifier, so that the tests exercise the report writer
// alone. Reason and explanation carry markup and non-ASCII letters on purpose, and the caller
// chooses the signer's name.
SignatureInfo hand_made(std::string signer) {
  SignatureInfo info;
  info.field = "Potpis1";
  info.signer = std::move(signer);
  info.reason = "Saglasan <b>&</b>";
  info.location = "Podgorica";
  info.indication = "INDETERMINATE";
  info.sub_indication = "NO_CERTIFICATE_CHAIN_FOUND";
  info.intact = info.signature_valid = true;
  info.modification = "none";
  info.explanation = "Certifikat ne vodi do pouzdanog izdavača.";
  // Raw bytes, not hexadecimal: 32 of them, the length of a SHA-256 value.
  info.facts.signature_value_sha256 = std::string(32, '\x11');
  info.facts.validation_time = 1709647629;  // 2024-03-05 14:07:09 UTC
  info.facts.best_signature_time = 1709647629;
  info.facts.signing_time = 951782400;  // 2000-02-29 00:00:00 UTC
  info.facts.objects = {
      {pades_core::ObjectKind::Certificate, std::string(32, '\x22'),
       pades_core::ObjectSource::Signature},
      {pades_core::ObjectKind::Crl, std::string(32, '\x33'), pades_core::ObjectSource::Document}};
  // Both are positions in facts.objects above. Position 0 is the certificate, which is the
  // signer's and also the whole chain; the CRL at position 1 belongs to neither. Reordering the
  // objects means changing these numbers too.
  info.facts.signer_certificate = 0;
  info.facts.chain = {0};
  return info;
}

// Two records with the same objects but different signers go into one report, so this also shows
// what is written once for the document and what is written for each signature.
TEST(ValidationReport, StaysValidWhateverTextTheSignatureCarries) {
  // Bytes that are not UTF-8, a control character and markup in the signer's name.
  const std::string xml = pades_core::validation_report_xml(
      {hand_made("Ana \xC3\xA6\xFF\x01 <Anić> & \"sin\""), hand_made("Marko")});
  EXPECT_EQ(velmora_test::report_schema_errors(xml), "") << xml;
  // The pair C3 A6 is valid UTF-8 and stays. The lone FF and the control character 01 cannot stand
  // in XML 1.0, and each becomes EF BF BD, the replacement character U+FFFD, so the name keeps its
  // length in characters. Markup comes back as plain text.
  EXPECT_EQ(
      report_values(xml, "//vr:SignerInformation/vr:Signer"),
      (std::vector<std::string>{"Ana \xC3\xA6\xEF\xBF\xBD\xEF\xBF\xBD <Anić> & \"sin\"", "Marko"}));
  EXPECT_EQ(report_values(xml, "//vr:Reason/vr:ReasonElement")[0], "Saglasan <b>&</b>");
  // Times in UTC, the leap day included.
  EXPECT_EQ(report_values(xml, "//vr:ValidationTimeInfo/vr:ValidationTime")[0],
            "2024-03-05T14:07:09Z");
  EXPECT_EQ(report_values(xml, "//vr:SigningTime/vr:Time")[0], "2000-02-29T00:00:00Z");
  // The same objects of two signatures are listed once, with their source.
  EXPECT_EQ(report_values(xml, "//vr:ValidationObject/@id"),
            (std::vector<std::string>{"VO-1", "VO-2"}));
  EXPECT_EQ(report_values(xml, "//vr:ValidationObject/vr:ObjectType"),
            (std::vector<std::string>{"urn:etsi:019102:validationObject:certificate",
                                      "urn:etsi:019102:validationObject:CRL"}));
  EXPECT_EQ(report_values(xml,
                          "//vr:ValidationObject[@id='VO-2']/"
                          "vr:ValidationObjectRepresentation/vr:URI"),
            std::vector<std::string>{"urn:velmora:019102:source:dss"});
  // Of the two listed objects only the CRL, VO-2, appears here as related; the signer's
  // certificate, VO-1, does not.
  EXPECT_EQ(report_values(xml,
                          "//vr:SignatureValidationReport[1]/vr:SignatureValidationStatus/"
                          "vr:AssociatedValidationReportData/vr:RelatedValidationObject/"
                          "@VOReference"),
            std::vector<std::string>{"VO-2"});
  // Each constraint checked, with its result.
  EXPECT_EQ(report_values(xml,
                          "//vr:SignatureValidationReport[1]//vr:ValidationConstraint/"
                          "vr:ValidationConstraintIdentifier")
                .size(),
            5u);
}

TEST(ValidationReport, TheSchemaCheckFindsAReportThatBreaksIt) {
  // The check the other tests rely on: a report without its required main indication, or
  // with a reference to an object it does not list, is refused.
  const std::string xml = pades_core::validation_report_xml({hand_made("Ana")});
  const std::string main = "<vr:MainIndication>";
  const auto at = xml.find(main);
  ASSERT_NE(at, std::string::npos);
  std::string broken = xml;
  // The closing tag is 20 characters long, so the erased span runs from the start of the first
  // opening tag to the end of its closing tag and the rest of the XML stays well formed.
  broken.erase(at, xml.find("</vr:MainIndication>") + 20 - at);
  EXPECT_NE(velmora_test::report_schema_errors(broken), "");
  std::string dangling = xml;
  const auto ref = dangling.find("VOReference=\"VO-1\"");
  ASSERT_NE(ref, std::string::npos);
  // The replaced attribute text is 18 characters long. The report lists just VO-1 and VO-2, so
  // VO-9 points at nothing.
  dangling.replace(ref, 18, "VOReference=\"VO-9\"");
  EXPECT_NE(velmora_test::report_schema_errors(dangling), "");
}

// With both names empty the writer falls back to INDETERMINATE and GENERIC, which keeps the
// required main indication in the report and the XML valid.
TEST(ValidationReport, ARecordWithoutVerdictIsIndeterminate) {
  SignatureInfo info = hand_made("Ana");
  info.indication.clear();
  info.sub_indication.clear();
  const std::string xml = pades_core::validation_report_xml({info});
  EXPECT_EQ(velmora_test::report_schema_errors(xml), "") << xml;
  EXPECT_EQ(report_values(xml, "//vr:SignatureValidationStatus/vr:MainIndication"),
            std::vector<std::string>{"urn:etsi:019102:mainindication:indeterminate"});
  EXPECT_EQ(report_values(xml, "//vr:SignatureValidationStatus/vr:SubIndication"),
            std::vector<std::string>{"urn:etsi:019102:subindication:GENERIC"});
}

// An empty list is refused with an exception, so a caller must check for signatures before asking
// for a report.
TEST(ValidationReport, ADocumentWithoutSignaturesHasNoReport) {
  EXPECT_THROW(pades_core::validation_report_xml({}), pades_core::Error);
}

// The parent folder does not exist, so the file cannot be opened; the failure must reach the
// caller as the library's own error.
TEST(ValidationReport, AFileThatCannotBeWrittenIsAnError) {
  EXPECT_THROW(pades_core::write_validation_report("/nonexistent-folder/r.xml", {hand_made("A")}),
               pades_core::Error);
}

}  // namespace
