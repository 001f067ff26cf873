// Signature inspection of well-formed signed PDFs: every field of the record, the name and
// date rules, time-stamps, document time-stamps, several signatures and field names.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/inspection_pdf_builder.h"
#include "pades_core/signature_info.h"
#include "support/fixture.h"

namespace {

using namespace inspection_test;
using pades_core::NameParts;
using pades_core::SignatureInfo;
using pades_core::verify_pdf;
using velmora_test::run_command;
using velmora_test::TempDir;

// Every file these tests sign must also satisfy two readers we did not write.
void expect_outside_tools_agree(const std::string& path, size_t signatures) {
  const auto check = run_command({"qpdf", "--check", path});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const auto sig = run_command({"pdfsig", path});
  ASSERT_NE(sig.exit_code, 127) << "pdfsig is missing";
  const std::regex heading("Signature #[0-9]+:");
  const auto found = std::distance(
      std::sregex_iterator(sig.output.begin(), sig.output.end(), heading), std::sregex_iterator());
  EXPECT_EQ(static_cast<size_t>(found), signatures) << sig.output;
}

struct Signed {
  TempDir dir;
  std::string path;
  std::optional<std::vector<SignatureInfo>> result;
};

std::unique_ptr<Signed> read_back(PdfBuilder& pdf, size_t outside_check_signatures = 0) {
  auto out = std::make_unique<Signed>();
  out->path = out->dir.file("signed.pdf");
  velmora_test::write_file(out->path, pdf.bytes());
  if (outside_check_signatures) expect_outside_tools_agree(out->path, outside_check_signatures);
  out->result = verify_pdf(out->path);
  return out;
}

SignatureInfo only_record(PdfBuilder& pdf) {
  auto read = read_back(pdf, 1);
  if (!read->result || read->result->size() != 1) {
    ADD_FAILURE() << "expected exactly one signature";
    return {};
  }
  return read->result->front();
}

TEST(Inspection, FullRecordOfOneSignature) {
  PdfBuilder pdf;
  pdf.add(signature("Potpis1").with_entries(
      "/M (D:20261215103328+01'00') /Reason " + pdf_utf16_hex(u"Ugovor č. 5") +
      " /Location (Podgorica) /ContactInfo (ana@example.me)"));
  const SignatureInfo info = only_record(pdf);

  EXPECT_EQ(info.field, "Potpis1");
  EXPECT_EQ(info.signer, "Đorđe Šćepanović");
  EXPECT_EQ(info.when, "15.12.2026. 10:33:28");
  const NameParts expected_subject = {{"country_name", "ME"},
                                      {"organization_name", "Test d.o.o."},
                                      {"organizational_unit_name", "Prva, Druga"},
                                      {"common_name", "Đorđe Šćepanović"},
                                      {"serial_number", "1234567890123"}};
  EXPECT_EQ(info.signer_full, expected_subject);
  EXPECT_EQ(info.issuer, "Test CA");
  EXPECT_EQ(info.serial, "AB");
  EXPECT_EQ(info.valid_from, "05.03.2024. 14:07:09");
  EXPECT_EQ(info.valid_to, "05.03.2034. 14:07:09");
  EXPECT_EQ(info.algo, "EC");
  EXPECT_EQ(info.subfilter, "ETSI.CAdES.detached");
  EXPECT_FALSE(info.has_timestamp);
  EXPECT_EQ(info.ts_time, "");
  EXPECT_EQ(info.reason, "Ugovor č. 5");
  EXPECT_EQ(info.location, "Podgorica");
  EXPECT_EQ(info.contact, "ana@example.me");
  EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(true));
}

TEST(Inspection, UnsignedPdfGivesEmptyList) {
  PdfBuilder pdf;
  auto read = read_back(pdf);
  ASSERT_TRUE(read->result.has_value());
  EXPECT_TRUE(read->result->empty());
}

TEST(Inspection, UnreadableFilesGiveAbsent) {
  TempDir dir;
  velmora_test::write_file(dir.file("empty.pdf"), "");
  velmora_test::write_file(dir.file("text.pdf"), "Ovo nije PDF, samo obican tekst.\n");
  velmora_test::write_file(dir.file("header-only.pdf"), "%PDF-1.7\n%%EOF\n");
  std::filesystem::create_directory(dir.file("folder.pdf"));
  for (const char* name :
       {"missing.pdf", "empty.pdf", "text.pdf", "header-only.pdf", "folder.pdf"}) {
    EXPECT_FALSE(verify_pdf(dir.file(name)).has_value()) << name;
  }
}

TEST(Inspection, AbsentEntriesStayEmpty) {
  PdfBuilder pdf;
  pdf.add(signature());
  const SignatureInfo info = only_record(pdf);
  EXPECT_EQ(info.when, "");
  EXPECT_EQ(info.reason, "");
  EXPECT_EQ(info.location, "");
  EXPECT_EQ(info.contact, "");
  EXPECT_EQ(info.subfilter, "ETSI.CAdES.detached");
  EXPECT_EQ(info.signer, "Đorđe Šćepanović");
}

// The self-reported time is shown in the zone it was written in, never converted, and that
// zone is named beside it.
struct WhenCase {
  const char* name;
  const char* m;
  const char* when;
  const char* zone;
};

class SelfReportedTime : public testing::TestWithParam<WhenCase> {};

TEST_P(SelfReportedTime, IsFormattedAsWrittenWithItsZone) {
  PdfBuilder pdf;
  pdf.add(signature().with_entries(std::string("/M ") + GetParam().m));
  const SignatureInfo info = only_record(pdf);
  EXPECT_EQ(info.when, GetParam().when);
  EXPECT_EQ(info.when_zone, GetParam().zone);
}

INSTANTIATE_TEST_SUITE_P(
    Inspection, SelfReportedTime,
    testing::Values(
        WhenCase{"offset_plus", "(D:20240305140709+01'00')", "05.03.2024. 14:07:09", "UTC+01:00"},
        WhenCase{"offset_minus", "(D:20240305235959-05'30')", "05.03.2024. 23:59:59", "UTC-05:30"},
        WhenCase{"utc", "(D:20240229000000Z)", "29.02.2024. 00:00:00", "UTC"},
        WhenCase{"plus_zero", "(D:20240229000000+00'00')", "29.02.2024. 00:00:00", "UTC"},
        WhenCase{"no_zone", "(D:20240305140709)", "05.03.2024. 14:07:09", ""},
        WhenCase{"year_only", "(D:2024)", "01.01.2024. 00:00:00", ""},
        WhenCase{"no_prefix", "(20240305140709Z)", "05.03.2024. 14:07:09", "UTC"},
        WhenCase{"not_a_date", "(gestern)", "", ""},
        WhenCase{"month_13", "(D:20241305140709Z)", "", ""},
        WhenCase{"feb_30", "(D:20230230120000Z)", "", ""}, WhenCase{"not_a_string", "42", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Subject and issuer names: the record's signer, signer_full and issuer for several names.
struct NameCase {
  const char* name;
  Attributes subject;
  Attributes issuer;
  std::string signer;
  NameParts signer_full;
  std::string issuer_text;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, FollowTheNameRules) {
  const NameCase& c = GetParam();
  const Identity id =
      make_identity(CertSpec().with_subject(c.subject).with_issuer(c.issuer), pki().ca.key.get());
  PdfBuilder pdf;
  pdf.add(SignatureSpec().with_cms(CmsSpec(&id).with_certs({id.cert.get()})));
  const SignatureInfo info = only_record(pdf);
  EXPECT_EQ(info.signer, c.signer);
  EXPECT_EQ(info.signer_full, c.signer_full);
  EXPECT_EQ(info.issuer, c.issuer_text);
}

INSTANTIATE_TEST_SUITE_P(
    Inspection, Names,
    testing::Values(NameCase{"two_ou_joined",
                             {{"CN", "Ana"}, {"OU", "Prva"}, {"O", "Firma"}, {"OU", "Druga"}},
                             {{"CN", "Izdavac"}},
                             "Ana",
                             {{"common_name", "Ana"},
                              {"organizational_unit_name", "Prva, Druga"},
                              {"organization_name", "Firma"}},
                             "Izdavac"},
                    NameCase{"subject_without_cn",
                             {{"C", "ME"}, {"O", "Firma"}, {"serialNumber", "0101990210012"}},
                             {{"CN", "Izdavac"}},
                             "",
                             {{"country_name", "ME"},
                              {"organization_name", "Firma"},
                              {"serial_number", "0101990210012"}},
                             "Izdavac"},
                    NameCase{"issuer_without_cn_gives_o",
                             {{"CN", "Ana"}},
                             {{"C", "ME"}, {"O", "Izdavacka Firma"}},
                             "Ana",
                             {{"common_name", "Ana"}},
                             "Izdavacka Firma"},
                    NameCase{"issuer_with_empty_cn_gives_o",
                             {{"CN", "Ana"}},
                             {{"CN", ""}, {"O", "Izdavacka Firma"}},
                             "Ana",
                             {{"common_name", "Ana"}},
                             "Izdavacka Firma"},
                    NameCase{"issuer_without_cn_and_o",
                             {{"CN", "Ana"}},
                             {{"C", "ME"}, {"OU", "Odjeljenje"}},
                             "Ana",
                             {{"common_name", "Ana"}},
                             ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SerialCase {
  const char* name;
  Bytes serial;
  const char* text;
};

class Serials : public testing::TestWithParam<SerialCase> {};

TEST_P(Serials, AreUpperHexWithoutLeadingZeros) {
  const Identity id = make_identity(
      CertSpec().with_subject({{"CN", "Ana"}}).with_serial(GetParam().serial), pki().ca.key.get());
  PdfBuilder pdf;
  pdf.add(SignatureSpec().with_cms(CmsSpec(&id).with_certs({id.cert.get()})));
  EXPECT_EQ(only_record(pdf).serial, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Inspection, Serials,
                         testing::Values(SerialCase{"high_bit_gets_der_zero", {0xAB}, "AB"},
                                         SerialCase{"leading_zero_nibble", {0x0A, 0xBC}, "ABC"},
                                         SerialCase{
                                             "long",
                                             {0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                              0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFF},
                                             "7F0102030405060708090A0B0C0D0E0FFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The signer certificate is the one the SignerInfo names, wherever it sits among the others.
TEST(Inspection, SignerIsTheCertificateTheSignerInfoNames) {
  const Identity other = make_identity(
      CertSpec().with_subject({{"CN", "Neko Drugi"}}).with_serial({0x01}), pki().ca.key.get());
  for (bool key_id : {false, true}) {
    PdfBuilder pdf;
    pdf.add(
        SignatureSpec().with_cms(CmsSpec(&pki().signer)
                                     .with_certs({other.cert.get(), pki().ca.cert.get(),
                                                  pki().signer.cert.get(), pki().tsa.cert.get()})
                                     .by_key_id(key_id)));
    const SignatureInfo info = only_record(pdf);
    EXPECT_EQ(info.signer, "Đorđe Šćepanović") << "key id: " << key_id;
    EXPECT_EQ(info.serial, "AB") << "key id: " << key_id;
  }
}

TEST(Inspection, MissingCertificateLeavesCertificateFieldsEmpty) {
  PdfBuilder pdf;
  pdf.add(SignatureSpec()
              .with_entries("/M (D:20240305140709Z) /Reason (Ugovor)")
              .with_cms(CmsSpec(&pki().signer).with_certs({pki().ca.cert.get()})));
  const SignatureInfo info = only_record(pdf);
  EXPECT_EQ(info.field, "Potpis1");
  EXPECT_EQ(info.signer, "");
  EXPECT_TRUE(info.signer_full.empty());
  EXPECT_EQ(info.issuer, "");
  EXPECT_EQ(info.serial, "");
  EXPECT_EQ(info.valid_from, "");
  EXPECT_EQ(info.valid_to, "");
  EXPECT_EQ(info.algo, "");
  EXPECT_EQ(info.when, "05.03.2024. 14:07:09");
  EXPECT_EQ(info.reason, "Ugovor");
  EXPECT_EQ(info.subfilter, "ETSI.CAdES.detached");
  // Without its certificate the signature value cannot be checked, so nothing is covered.
  EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(false));
  EXPECT_TRUE(info.intact);
  EXPECT_FALSE(info.signature_valid);
  EXPECT_EQ(info.indication, "INDETERMINATE");
  EXPECT_EQ(info.sub_indication, "NO_SIGNING_CERTIFICATE_FOUND");
}

TEST(Inspection, SignatureTimeStampGivesItsTime) {
  PdfBuilder pdf;
  pdf.add(signature()
              .with_entries("/M (D:20261215113320+01'00')")
              .with_cms(signer_cms().with_timestamp(&pki().tsa, utc(2026, 12, 15, 10, 33, 28))));
  const SignatureInfo info = only_record(pdf);
  EXPECT_TRUE(info.has_timestamp);
  EXPECT_EQ(info.ts_time, "15.12.2026. 10:33:28");
  EXPECT_EQ(info.when, "15.12.2026. 11:33:20");
  EXPECT_EQ(info.signer, "Đorđe Šćepanović");
  EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(true));
}

TEST(Inspection, TimeStampOverOtherBytesIsPresentWithoutTime) {
  PdfBuilder pdf;
  pdf.add(signature().with_cms(
      signer_cms().with_timestamp(&pki().tsa, utc(2026, 12, 15, 10, 33, 28)).over_other_bytes()));
  const SignatureInfo info = only_record(pdf);
  EXPECT_TRUE(info.has_timestamp);
  EXPECT_EQ(info.ts_time, "");
}

TEST(Inspection, DocumentTimeStampIsListedInDocumentOrder) {
  PdfBuilder pdf;
  pdf.add(signature("Potpis1").with_entries("/Reason (Ugovor)"));
  pdf.add(SignatureSpec().with_field("Arhiva1").as_document_timestamp(&pki().tsa,
                                                                      utc(2027, 1, 2, 3, 4, 5)));
  auto read = read_back(pdf, 2);
  ASSERT_TRUE(read->result.has_value());
  ASSERT_EQ(read->result->size(), 2u);
  const SignatureInfo& sig = read->result->at(0);
  const SignatureInfo& doc_ts = read->result->at(1);
  EXPECT_EQ(sig.field, "Potpis1");
  EXPECT_EQ(sig.signer, "Đorđe Šćepanović");
  EXPECT_FALSE(sig.has_timestamp);
  EXPECT_EQ(sig.covers_whole_doc, std::optional<bool>(true));

  EXPECT_EQ(doc_ts.field, "Arhiva1");
  EXPECT_EQ(doc_ts.signer, "Test TSA");
  EXPECT_EQ(doc_ts.issuer, "Test CA");
  EXPECT_EQ(doc_ts.serial, "20");
  EXPECT_EQ(doc_ts.subfilter, "ETSI.RFC3161");
  EXPECT_TRUE(doc_ts.has_timestamp);
  EXPECT_EQ(doc_ts.ts_time, "02.01.2027. 03:04:05");
  EXPECT_EQ(doc_ts.when, "");
  EXPECT_EQ(doc_ts.reason, "");
  EXPECT_EQ(doc_ts.covers_whole_doc, std::optional<bool>(true));
}

TEST(Inspection, TwoSignaturesBothCoverTheirRevision) {
  const Identity second = make_identity(
      CertSpec().with_subject({{"CN", "Drugi Potpisnik"}}).with_serial({0x02}), pki().ca.key.get());
  PdfBuilder pdf;
  pdf.add(signature("Potpis1"));
  pdf.add(SignatureSpec().with_field("Potpis2").with_cms(
      CmsSpec(&second).with_certs({second.cert.get()})));
  auto read = read_back(pdf, 2);
  ASSERT_TRUE(read->result.has_value());
  ASSERT_EQ(read->result->size(), 2u);
  EXPECT_EQ(read->result->at(0).field, "Potpis1");
  EXPECT_EQ(read->result->at(0).signer, "Đorđe Šćepanović");
  EXPECT_EQ(read->result->at(0).covers_whole_doc, std::optional<bool>(true));
  EXPECT_EQ(read->result->at(1).field, "Potpis2");
  EXPECT_EQ(read->result->at(1).signer, "Drugi Potpisnik");
  EXPECT_EQ(read->result->at(1).covers_whole_doc, std::optional<bool>(true));
}

TEST(Inspection, FieldNamesAreFullyQualified) {
  PdfBuilder pdf;
  pdf.add(signature("Direktor").under("Potpisi"));
  EXPECT_EQ(only_record(pdf).field, "Potpisi.Direktor");
}

// A byte changed inside a signed range: the record is still read in full; the byte ranges
// still span the whole file, but a changed document is never reported as covered.
TEST(Inspection, FileChangedAfterSigningIsStillReadInFull) {
  PdfBuilder pdf;
  pdf.add(signature().with_entries("/M (D:20240305140709Z) /Reason (Ugovor)"));
  auto original = read_back(pdf);
  ASSERT_TRUE(original->result && original->result->size() == 1);

  const size_t at = pdf.bytes().find("(Ugovor) Tj");
  ASSERT_NE(at, std::string::npos);
  pdf.bytes()[at + 5] = 'a';
  auto changed = read_back(pdf);
  ASSERT_TRUE(changed->result && changed->result->size() == 1);
  const SignatureInfo& a = original->result->front();
  const SignatureInfo& b = changed->result->front();
  EXPECT_EQ(b.signer, a.signer);
  EXPECT_EQ(b.signer_full, a.signer_full);
  EXPECT_EQ(b.serial, a.serial);
  EXPECT_EQ(b.when, "05.03.2024. 14:07:09");
  EXPECT_EQ(b.reason, "Ugovor");
  EXPECT_EQ(a.covers_whole_doc, std::optional<bool>(true));
  EXPECT_EQ(b.covers_whole_doc, std::optional<bool>(false));
  EXPECT_FALSE(b.intact);
  EXPECT_EQ(b.indication, "TOTAL-FAILED");
  EXPECT_EQ(b.sub_indication, "HASH_FAILURE");
}

// Data appended after the last signature (an unsigned update) leaves it covering its revision.
TEST(Inspection, UnsignedUpdateAfterSignatureKeepsItsRevisionCovered) {
  PdfBuilder pdf;
  pdf.add(signature());
  const size_t xref = pdf.bytes().size();
  pdf.append("xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size " +
             std::to_string(pdf.next_object()) + "/Root 1 0 R/Prev " +
             std::to_string(pdf.prev_xref()) + ">>\nstartxref\n" + std::to_string(xref) +
             "\n%%EOF\n");
  auto read = read_back(pdf, 1);
  ASSERT_TRUE(read->result && read->result->size() == 1);
  EXPECT_EQ(read->result->front().covers_whole_doc, std::optional<bool>(true));
}

// A file of the shared test data: a parent field whose kids are an empty signature field, a
// filled one with a stand-in value (no CMS, zero byte ranges) and a text field.
TEST(Inspection, FilledFieldUnderAParentInTheSharedTestData) {
  const auto result = verify_pdf(velmora_test::data_file("form_kids.pdf"));
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 1u);
  const SignatureInfo& info = result->front();
  EXPECT_EQ(info.field, "Odobrenja.Direktor");
  EXPECT_EQ(info.subfilter, "ETSI.CAdES.detached");
  EXPECT_EQ(info.signer, "");
  EXPECT_EQ(info.covers_whole_doc, std::optional<bool>(false));
}

}  // namespace
