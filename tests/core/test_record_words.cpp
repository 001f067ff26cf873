// What a person reads about verification records: signatures and document time-stamps counted
// apart in Montenegrin number forms and numbered each on its own, a time-stamp's authority never
// called a signer, and each time shown with the zone it is written in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pades_core/record_words.h"

using pades_core::SignatureInfo;

namespace {

struct CountCase {
  const char* name;
  int signatures;
  int timestamps;
  const char* words;
};

class RecordsCountedByKind : public testing::TestWithParam<CountCase> {};

TEST_P(RecordsCountedByKind, InMontenegrinNumberForms) {
  const CountCase& c = GetParam();
  std::vector<SignatureInfo> records;
  // Interleaved, as a signature added after a B-LTA document's time-stamp stands.
  for (int i = 0; i < std::max(c.signatures, c.timestamps); ++i) {
    if (i < c.signatures) records.emplace_back().subfilter = "ETSI.CAdES.detached";
    if (i < c.timestamps) records.emplace_back().facts.document_timestamp = true;
  }
  EXPECT_EQ(pades_core::record_count_words(records), c.words);
  const std::size_t last = records.size() - 1;
  const bool timestamp = pades_core::is_document_timestamp(records[last]);
  EXPECT_EQ(pades_core::record_title(records, last),
            timestamp ? "Vremenski žig dokumenta " + std::to_string(c.timestamps)
                      : "Potpis " + std::to_string(c.signatures));
  EXPECT_EQ(pades_core::record_author_label(records[last]),
            timestamp ? "Izdavač vremenskog žiga" : "Potpisnik");
  EXPECT_EQ(pades_core::record_title(records, records.size()), "");
}

INSTANTIATE_TEST_SUITE_P(
    RecordWords, RecordsCountedByKind,
    testing::Values(
        CountCase{"one_of_each", 1, 1, "1 potpis i 1 vremenski žig dokumenta"},
        CountCase{"few", 3, 2, "3 potpisa i 2 vremenska žiga dokumenta"},
        CountCase{"many", 5, 5, "5 potpisa i 5 vremenskih žigova dokumenta"},
        CountCase{"eleven_to_fourteen", 11, 12, "11 potpisa i 12 vremenskih žigova dokumenta"},
        CountCase{"twenty_one_twenty_two", 21, 22, "21 potpis i 22 vremenska žiga dokumenta"},
        CountCase{"time_stamps_only", 0, 1, "1 vremenski žig dokumenta"},
        CountCase{"signatures_only", 2, 0, "2 potpisa"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordWords, ARecordWithTheTimeStampSubFilterIsATimeStamp) {
  SignatureInfo info;
  info.subfilter = "ETSI.RFC3161";
  EXPECT_TRUE(pades_core::is_document_timestamp(info));
  EXPECT_EQ(pades_core::record_count_words({}), "");
}

struct TimeCase {
  const char* name;
  const char* when;
  const char* when_zone;
  const char* ts_time;
  const char* signing_shown;
  const char* timestamp_shown;
};

class TimesWithZone : public testing::TestWithParam<TimeCase> {};

TEST_P(TimesWithZone, NameTheirZone) {
  SignatureInfo info;
  info.when = GetParam().when;
  info.when_zone = GetParam().when_zone;
  info.ts_time = GetParam().ts_time;
  EXPECT_EQ(pades_core::signing_time_with_zone(info), GetParam().signing_shown);
  EXPECT_EQ(pades_core::timestamp_time_with_zone(info), GetParam().timestamp_shown);
}

INSTANTIATE_TEST_SUITE_P(
    RecordWords, TimesWithZone,
    testing::Values(TimeCase{"both", "05.03.2024. 14:07:09", "UTC+01:00", "05.03.2024. 13:07:11",
                             "05.03.2024. 14:07:09 (UTC+01:00)", "05.03.2024. 13:07:11 (UTC)"},
                    TimeCase{"no_zone_written", "05.03.2024. 14:07:09", "", "",
                             "05.03.2024. 14:07:09", ""},
                    TimeCase{"no_times", "", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
