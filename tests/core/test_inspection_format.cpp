// The display helpers of signature inspection: the date format and the name parts of a
// distinguished name.
#include "src/inspection.h"

#include <gtest/gtest.h>

#include "core/inspection_pki.h"
#include "engine/base/x509_reader.h"

namespace {

using pades_core::_fmt_dt;
using pades_core::NameParts;

// Feeds fixed inputs to _fmt_dt and _name_parts and compares the results with expected values
// written out in tables. tm_of only shifts the year by 1900 and the month by 1; it neither checks
// nor normalises, so the 31st of April reaches _fmt_dt exactly as written. Impossible dates must
// come back as empty text. Each table row becomes a test of its own, named after the row's first
// member.
std::tm tm_of(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

struct DateCase {
  const char* name;
  std::tm value;
  const char* text;
};

class FormatDate : public testing::TestWithParam<DateCase> {};

TEST_P(FormatDate, GivesTheDisplayText) { EXPECT_EQ(_fmt_dt(GetParam().value), GetParam().text); }

// The rows probe both sides of each limit: second 60 is accepted as a leap second while minute 60
// and hour 24 are not, and year 9999 is printed while 10000 gives "". 1900 is divisible by 100 but
// not by 400, so it has no 29 February.
INSTANTIATE_TEST_SUITE_P(
    Inspection, FormatDate,
    testing::Values(
        DateCase{"example", tm_of(2024, 3, 5, 14, 7, 9), "05.03.2024. 14:07:09"},
        DateCase{"midnight", tm_of(2026, 1, 1, 0, 0, 0), "01.01.2026. 00:00:00"},
        DateCase{"end_of_day", tm_of(1999, 12, 31, 23, 59, 59), "31.12.1999. 23:59:59"},
        DateCase{"leap_day", tm_of(2024, 2, 29, 12, 0, 0), "29.02.2024. 12:00:00"},
        DateCase{"leap_second", tm_of(2016, 12, 31, 23, 59, 60), "31.12.2016. 23:59:60"},
        DateCase{"year_padded_to_four", tm_of(999, 7, 4, 1, 2, 3), "04.07.0999. 01:02:03"},
        DateCase{"far_year", tm_of(9999, 12, 31, 23, 59, 59), "31.12.9999. 23:59:59"},
        DateCase{"five_digit_year", tm_of(10000, 1, 1, 0, 0, 0), ""},
        DateCase{"negative_year", tm_of(-1, 1, 1, 0, 0, 0), ""},
        DateCase{"month_13", tm_of(2024, 13, 1, 0, 0, 0), ""},
        DateCase{"day_zero", tm_of(2024, 3, 0, 0, 0, 0), ""},
        DateCase{"april_31", tm_of(2024, 4, 31, 0, 0, 0), ""},
        DateCase{"not_leap_feb_29", tm_of(2023, 2, 29, 0, 0, 0), ""},
        DateCase{"century_not_leap", tm_of(1900, 2, 29, 0, 0, 0), ""},
        DateCase{"hour_24", tm_of(2024, 3, 5, 24, 0, 0), ""},
        DateCase{"minute_60", tm_of(2024, 3, 5, 23, 60, 0), ""},
        DateCase{"negative_second", tm_of(2024, 3, 5, 23, 0, -1), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The zone a value carries is kept: no conversion to this machine's local time.
TEST(FormatDate, IgnoresTheLocalZone) {
  // This zone is 14 hours ahead of UTC, so a conversion would show: 14:07:09 on the 5th would
  // become 04:07:09 on the 6th. tzset makes the C library pick up the changed variable.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  EXPECT_EQ(_fmt_dt(tm_of(2024, 3, 5, 14, 7, 9)), "05.03.2024. 14:07:09");
  // The environment belongs to the whole process, so the zone must not stay set for tests that run
  // later.
  unsetenv("TZ");
  tzset();
}

struct NameCase {
  const char* name;
  inspection_test::Attributes attributes;
  NameParts parts;
};

class NamePartsOf : public testing::TestWithParam<NameCase> {};

TEST_P(NamePartsOf, FollowTheReaderOrder) {
  // The test owns the built name. EXPECT_EQ carries on after a mismatch, so the name is freed in
  // that case too.
  X509_NAME* name = inspection_test::build_name(GetParam().attributes);
  EXPECT_EQ(pades_core::_name_parts(name), GetParam().parts);
  X509_NAME_free(name);
}

// Values of a repeated attribute are joined with ", " where the first one stood: OU Prva, CN Ana,
// OU Druga gives "Prva, Druga" ahead of the common name. A name without attributes gives no parts.
INSTANTIATE_TEST_SUITE_P(
    Inspection, NamePartsOf,
    testing::Values(
        NameCase{"the_four_known_keys",
                 {{"CN", "Ana"}, {"O", "Firma"}, {"C", "ME"}, {"serialNumber", "0101990210012"}},
                 {{"common_name", "Ana"},
                  {"organization_name", "Firma"},
                  {"country_name", "ME"},
                  {"serial_number", "0101990210012"}}},
        NameCase{"two_ou_joined_at_the_first",
                 {{"OU", "Prva"}, {"CN", "Ana"}, {"OU", "Druga"}},
                 {{"organizational_unit_name", "Prva, Druga"}, {"common_name", "Ana"}}},
        NameCase{"three_values",
                 {{"DC", "me"}, {"DC", "firma"}, {"DC", "www"}},
                 {{"domain_component", "me, firma, www"}}},
        NameCase{"utf8_values",
                 {{"CN", "Đorđe Šćepanović"}, {"L", "Nikšić"}},
                 {{"common_name", "Đorđe Šćepanović"}, {"locality_name", "Nikšić"}}},
        NameCase{"empty_name", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
