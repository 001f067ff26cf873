// The engine's signature reader: PDF dates, the coverage levels of byte ranges, the digest
// check, the signer certificate and the form walk.
#include "engine/verify/signature_reader.h"

#include <gtest/gtest.h>

#include "core/inspection_pdf_builder.h"
#include "pades_core/errors.h"
#include "support/fixture.h"

namespace {

using namespace inspection_test;
using pades_core::engine::Coverage;
using pades_core::engine::coverage_name;
using pades_core::engine::parse_pdf_date;
using pades_core::engine::SignatureReader;

struct DateCase {
  const char* name;
  const char* text;
  bool valid;
  int year, month, day, hour, minute, second;
  std::optional<int> offset;
};

DateCase invalid_date(const char* name, const char* text) {
  return {name, text, false, 0, 0, 0, 0, 0, 0, std::nullopt};
}

class PdfDates : public testing::TestWithParam<DateCase> {};

TEST_P(PdfDates, ParseAsWritten) {
  const DateCase& c = GetParam();
  const auto date = parse_pdf_date(c.text);
  ASSERT_EQ(date.has_value(), c.valid) << c.text;
  if (!date) return;
  EXPECT_EQ(date->local.tm_year + 1900, c.year);
  EXPECT_EQ(date->local.tm_mon + 1, c.month);
  EXPECT_EQ(date->local.tm_mday, c.day);
  EXPECT_EQ(date->local.tm_hour, c.hour);
  EXPECT_EQ(date->local.tm_min, c.minute);
  EXPECT_EQ(date->local.tm_sec, c.second);
  EXPECT_EQ(date->utc_offset_minutes, c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    SignatureReader, PdfDates,
    testing::Values(
        DateCase{"full_plus", "D:20240305140709+01'00'", true, 2024, 3, 5, 14, 7, 9, 60},
        DateCase{"full_minus", "D:20240305140709-05'30'", true, 2024, 3, 5, 14, 7, 9, -330},
        DateCase{"no_final_quote", "D:20240305140709+01'00", true, 2024, 3, 5, 14, 7, 9, 60},
        DateCase{"hours_only_offset", "D:20240305140709+02", true, 2024, 3, 5, 14, 7, 9, 120},
        DateCase{"zulu", "D:20240305140709Z", true, 2024, 3, 5, 14, 7, 9, 0},
        DateCase{"zulu_with_zeros", "D:20240305140709Z00'00'", true, 2024, 3, 5, 14, 7, 9, 0},
        DateCase{"no_zone", "D:20240305140709", true, 2024, 3, 5, 14, 7, 9, std::nullopt},
        DateCase{"minutes_only", "D:202403051407", true, 2024, 3, 5, 14, 7, 0, std::nullopt},
        DateCase{"year_only", "D:2024", true, 2024, 1, 1, 0, 0, 0, std::nullopt},
        DateCase{"no_prefix", "20240305140709Z", true, 2024, 3, 5, 14, 7, 9, 0},
        DateCase{"leap_day", "D:20240229120000", true, 2024, 2, 29, 12, 0, 0, std::nullopt},
        DateCase{"trailing_blank", "D:20240305140709Z ", true, 2024, 3, 5, 14, 7, 9, 0},
        invalid_date("not_leap", "D:20230229120000"),
        invalid_date("month_zero", "D:20240005140709"), invalid_date("hour_24", "D:20240305240000"),
        invalid_date("second_60", "D:20240305235960"), invalid_date("odd_digit", "D:2024030"),
        invalid_date("short_year", "D:24"), invalid_date("empty", ""),
        invalid_date("junk_after", "D:20240305140709Zabc"),
        invalid_date("sign_without_hours", "D:20240305140709+"),
        invalid_date("offset_hours_99", "D:20240305140709+99'00'"),
        invalid_date("words", "5. mart 2024.")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignatureReader, CoverageNamesMarkWholeCoverage) {
  EXPECT_EQ(coverage_name(Coverage::EntireFile), "ENTIRE_FILE");
  EXPECT_EQ(coverage_name(Coverage::EntireRevision), "ENTIRE_REVISION");
  EXPECT_EQ(coverage_name(Coverage::Partial), "PARTIAL");
  EXPECT_EQ(coverage_name(Coverage::Unclear), "UNCLEAR");
}

std::string byte_range(size_t a, size_t b, size_t c, size_t d) {
  return "[" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
         std::to_string(d) + "]";
}

// Coverage of one signature whose /ByteRange (and possibly /Contents) a case chooses.
struct CoverageCase {
  const char* name;
  std::function<std::string(const Ranges&)> ranges;  // null: the true ranges
  std::string contents_token;                        // empty: a real CMS
  Coverage expected;
};

class Coverages : public testing::TestWithParam<CoverageCase> {};

TEST_P(Coverages, Classify) {
  const CoverageCase& c = GetParam();
  PdfBuilder pdf;
  SignatureSpec spec = signature();
  if (c.ranges) spec.with_byte_range(c.ranges);
  if (!c.contents_token.empty()) spec.with_contents_token(c.contents_token);
  pdf.add(spec);
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("a.pdf"), pdf.bytes());
  SignatureReader reader(dir.file("a.pdf"));
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(coverage_name(sigs[0].integrity().coverage), coverage_name(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    SignatureReader, Coverages,
    testing::Values(CoverageCase{"whole_file", nullptr, "", Coverage::EntireFile},
                    CoverageCase{"up_to_eof_marker_without_eol",
                                 [](const Ranges& r) {
                                   return byte_range(0, r.contents_begin, r.contents_end,
                                                     r.file_end - r.contents_end - 1);
                                 },
                                 "", Coverage::EntireRevision},
                    CoverageCase{"inside_eof_marker",
                                 [](const Ranges& r) {
                                   return byte_range(0, r.contents_begin, r.contents_end,
                                                     r.file_end - r.contents_end - 2);
                                 },
                                 "", Coverage::Partial},
                    CoverageCase{"before_trailer",
                                 [](const Ranges& r) {
                                   return byte_range(0, r.contents_begin, r.contents_end, 100);
                                 },
                                 "", Coverage::Partial},
                    CoverageCase{"gap_wider_than_contents",
                                 [](const Ranges& r) {
                                   return byte_range(0, r.contents_begin - 1, r.contents_end,
                                                     r.file_end - r.contents_end);
                                 },
                                 "", Coverage::Unclear},
                    CoverageCase{"gap_narrower_than_contents",
                                 [](const Ranges& r) {
                                   return byte_range(0, r.contents_begin, r.contents_end - 1,
                                                     r.file_end - r.contents_end + 1);
                                 },
                                 "", Coverage::Unclear},
                    CoverageCase{"not_from_start",
                                 [](const Ranges& r) {
                                   return byte_range(1, r.contents_begin - 1, r.contents_end,
                                                     r.file_end - r.contents_end);
                                 },
                                 "", Coverage::Unclear},
                    CoverageCase{"three_ranges",
                                 [](const Ranges& r) {
                                   return "[0 10 10 " + std::to_string(r.contents_begin - 10) +
                                          " " + std::to_string(r.contents_end) + " " +
                                          std::to_string(r.file_end - r.contents_end) + "]";
                                 },
                                 "", Coverage::Unclear},
                    CoverageCase{"odd_hex_digits", nullptr, "<ABC>", Coverage::EntireFile},
                    CoverageCase{"hex_with_blanks", nullptr, "<AB cd\n0 1>", Coverage::EntireFile},
                    CoverageCase{"literal_string", nullptr, "(nije hex)", Coverage::Unclear},
                    CoverageCase{"hex_with_junk", nullptr, "<ABXY>", Coverage::Unclear},
                    CoverageCase{"reference", nullptr, "4 0 R", Coverage::Unclear}),
    [](const auto& info) { return std::string(info.param.name); });

// Byte ranges that cannot be hashed make the integrity computation fail.
struct BadRangeCase {
  const char* name;
  std::function<std::string(const Ranges&)> ranges;
};

class BadRanges : public testing::TestWithParam<BadRangeCase> {};

TEST_P(BadRanges, FailTheIntegrityComputation) {
  PdfBuilder pdf;
  pdf.add(signature().with_byte_range(GetParam().ranges));
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("a.pdf"), pdf.bytes());
  SignatureReader reader(dir.file("a.pdf"));
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_THROW(sigs[0].integrity(), pades_core::PdfSigningError);
  // The other queries do not depend on the ranges.
  EXPECT_NE(sigs[0].signer_certificate(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    SignatureReader, BadRanges,
    testing::Values(
        BadRangeCase{"one_byte_past_the_end",
                     [](const Ranges& r) {
                       return byte_range(0, r.contents_begin, r.contents_end,
                                         r.file_end - r.contents_end + 1);
                     }},
        BadRangeCase{"offset_past_the_end",
                     [](const Ranges& r) { return byte_range(0, 10, r.file_end + 1, 0); }},
        BadRangeCase{"negative_length",
                     [](const Ranges& r) {
                       return "[0 " + std::to_string(r.contents_begin) + " " +
                              std::to_string(r.contents_end) + " -5]";
                     }},
        BadRangeCase{"negative_offset", [](const Ranges&) { return std::string("[-1 10 20 5]"); }},
        BadRangeCase{"overlapping",
                     [](const Ranges& r) {
                       return byte_range(0, r.contents_begin + 10, r.contents_begin,
                                         r.file_end - r.contents_begin);
                     }},
        BadRangeCase{
            "descending",
            [](const Ranges& r) { return byte_range(r.contents_end, 10, 0, r.contents_begin); }},
        BadRangeCase{"sum_overflows",
                     [](const Ranges& r) {
                       return "[0 " + std::to_string(r.contents_begin) +
                              " 9223372036854775000 9223372036854775000]";
                     }},
        BadRangeCase{"largest_integer",
                     [](const Ranges&) {
                       return std::string("[0 9223372036854775807 0 9223372036854775807]");
                     }},
        BadRangeCase{"real_number", [](const Ranges&) { return std::string("[0 10.5 20 5]"); }},
        BadRangeCase{"odd_count", [](const Ranges&) { return std::string("[0 10 20]"); }},
        BadRangeCase{"empty_array", [](const Ranges&) { return std::string("[]"); }},
        BadRangeCase{"not_an_array", [](const Ranges&) { return std::string("42"); }},
        BadRangeCase{"null", [](const Ranges&) { return std::string("null"); }}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<pades_core::engine::IntegrityInfo> integrity_of(const std::string& bytes) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("a.pdf"), bytes);
  SignatureReader reader(dir.file("a.pdf"));
  std::vector<pades_core::engine::IntegrityInfo> out;
  for (const auto& sig : reader.signatures()) out.push_back(sig.integrity());
  return out;
}

TEST(SignatureReader, DigestMatchesOnlyForUnchangedBytes) {
  PdfBuilder pdf;
  pdf.add(signature());
  pdf.add(SignatureSpec().with_field("Arhiva1").as_document_timestamp(&pki().tsa, 0));
  auto intact = integrity_of(pdf.bytes());
  ASSERT_EQ(intact.size(), 2u);
  EXPECT_EQ(intact[0].coverage, Coverage::EntireRevision);
  EXPECT_TRUE(intact[0].digest_matches);
  EXPECT_EQ(intact[1].coverage, Coverage::EntireFile);
  EXPECT_TRUE(intact[1].digest_matches);

  // One byte of the page content changed after both were made.
  const size_t at = pdf.bytes().find("(Ugovor) Tj");
  ASSERT_NE(at, std::string::npos);
  pdf.bytes()[at + 1] = 'u';
  auto changed = integrity_of(pdf.bytes());
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].coverage, Coverage::EntireRevision);
  EXPECT_FALSE(changed[0].digest_matches);
  EXPECT_EQ(changed[1].coverage, Coverage::EntireFile);
  EXPECT_FALSE(changed[1].digest_matches);
}

TEST(SignatureReader, DigestOfContentsThatAreNotCmsIsUnknown) {
  PdfBuilder pdf;
  pdf.add(signature().changing_cms([](std::string) { return std::string(300, '\x42'); }));
  const auto info = integrity_of(pdf.bytes());
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].coverage, Coverage::EntireFile);
  EXPECT_FALSE(info[0].digest_matches);
}

TEST(SignatureReader, QueriesOfTheSignatureParts) {
  PdfBuilder pdf;
  pdf.add(signature().with_entries("/M (D:20240305140709+01'00') /Reason (R) /Name /Ana#20B"));
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("a.pdf"), pdf.bytes());
  SignatureReader reader(dir.file("a.pdf"));
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), 1u);
  const auto& sig = sigs[0];
  EXPECT_FALSE(sig.is_document_timestamp());
  const auto cert = sig.signer_certificate();
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_cmp(cert.get(), pki().signer.cert.get()), 0);
  ASSERT_TRUE(sig.self_reported_time().has_value());
  EXPECT_EQ(sig.self_reported_time()->utc_offset_minutes, std::optional<int>(60));
  EXPECT_FALSE(sig.has_timestamp_token());
  EXPECT_FALSE(sig.timestamp_time().has_value());
  EXPECT_EQ(sig.entry_text("/Reason"), std::optional<std::string>("R"));
  EXPECT_EQ(sig.entry_text("/SubFilter"), std::optional<std::string>("ETSI.CAdES.detached"));
  EXPECT_EQ(sig.entry_text("/Name"), std::optional<std::string>("Ana B"));
  EXPECT_EQ(sig.entry_text("/Location"), std::nullopt);
}

TEST(SignatureReader, UnreadableFilesThrow) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("text.pdf"), "nije pdf\n");
  EXPECT_THROW(SignatureReader(dir.file("missing.pdf")), pades_core::PdfSigningError);
  EXPECT_THROW(SignatureReader(dir.file("text.pdf")), pades_core::PdfSigningError);
}

}  // namespace
