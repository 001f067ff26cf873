// The core's edge to the operating system, the same on Linux and Windows: calendar time without
// timegm, files opened by UTF-8 names (č, ć, š, đ, ž in folders and files), environment
// values in UTF-8, and the finished output replacing its target without a temporary file left
// (one at a time, or a series' outputs moved into place behind the signing).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/civil_time.h"
#include "engine/base/run_time_library.h"
#include "engine/base/utf8_path.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/durable_file.h"
#include "engine/pdf/file_io.h"
#include "engine/sign/signing_time.h"
#include "pades_core/errors.h"
#include "src/output_committer.h"
#include "support/environment.h"
#include "support/fixture.h"

using namespace pades_core::engine;
using velmora_test::read_file;
using velmora_test::ScopedEnvironment;
using velmora_test::TempDir;
using velmora_test::write_file;

namespace {

const std::string kLetters = "čćšđž ČĆŠĐŽ";

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(utf8_path(folder)))
    out.push_back(utf8_text(entry.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

struct CivilCase {
  const char* name;
  int year, month0, day, hour, minute, second;
  std::int64_t expected;
};

class UtcSeconds : public testing::TestWithParam<CivilCase> {};

TEST_P(UtcSeconds, AsTimegmCounts) {
  const CivilCase& c = GetParam();
  std::tm fields{};
  fields.tm_year = c.year - 1900;
  fields.tm_mon = c.month0;
  fields.tm_mday = c.day;
  fields.tm_hour = c.hour;
  fields.tm_min = c.minute;
  fields.tm_sec = c.second;
  fields.tm_wday = 5;  // ignored, as timegm ignores it
  EXPECT_EQ(utc_seconds_of(fields), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, UtcSeconds,
    testing::Values(CivilCase{"Epoch", 1970, 0, 1, 0, 0, 0, 0},
                    CivilCase{"SecondBeforeEpoch", 1969, 11, 31, 23, 59, 59, -1},
                    CivilCase{"LeapDayOf2000", 2000, 1, 29, 12, 0, 0, 951825600},
                    CivilCase{"After2038", 2100, 2, 1, 0, 0, 0, 4107542400},
                    CivilCase{"FarPast", 1601, 0, 1, 0, 0, 0, -11644473600},
                    CivilCase{"MonthTwelveIsNextJanuary", 2025, 12, 1, 0, 0, 0, 1767225600},
                    CivilCase{"MonthMinusOneIsLastDecember", 2025, -1, 1, 0, 0, 0, 1733011200},
                    CivilCase{"DayZeroIsLastOfFebruary", 2024, 2, 0, 0, 0, 0, 1709164800}),
    [](const auto& info) { return std::string(info.param.name); });

// The signing time's local fields and offset name the same instant again.
TEST(SigningTimeAt, LocalFieldsAndOffsetGiveTheInstantBack) {
  for (const std::time_t t :
       {std::time_t{0}, std::time_t{951825600}, std::time_t{1781000000}, std::time_t{1798675200}}) {
    const SigningTime s = signing_time_at(t);
    EXPECT_EQ(utc_seconds_of(s.local) - std::int64_t{60} * s.utc_offset_min,
              static_cast<std::int64_t>(t))
        << t;
  }
}

TEST(OpenFile, ExclusiveCreationInAFolderWithLocalLetters) {
  TempDir dir;
  const std::string folder = dir.file(kLetters);
  std::filesystem::create_directory(utf8_path(folder));
  const std::string name = folder + "/" + kLetters + ".bin";
  {
    FilePtr created(open_file(name, "wbx"));
    ASSERT_TRUE(created) << name;
    ASSERT_EQ(std::fwrite("abc", 1, 3, created.get()), 3u);
  }
  errno = 0;
  FilePtr again(open_file(name, "wbx"));
  EXPECT_FALSE(again);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(name), "abc");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{kLetters + ".bin"});
  FilePtr read(open_file(name, "rb"));
  ASSERT_TRUE(read);
  EXPECT_EQ(file_size_of(read.get()), 3u);
}

TEST(EnvironmentText, ReadsUtf8ValuesAndTellsUnsetApart) {
  const std::string value = "C:\\Prozor " + kLetters;
  {
    ScopedEnvironment set("VELMORA_TEST_VALUE", value);
    EXPECT_EQ(environment_text("VELMORA_TEST_VALUE"), std::optional<std::string>(value));
  }
  EXPECT_EQ(environment_text("VELMORA_TEST_VALUE"), std::nullopt);
}

struct OutputCase {
  const char* name;
  std::optional<std::string> existing;  // the target's contents before, if it exists
  bool commit;
  bool finished = false;  // the sync to disk started before the commit (or the abandonment)
};

class AtomicOutputOnDisk : public testing::TestWithParam<OutputCase> {};

// Only the target is ever left in the folder: the new bytes after a commit, the old ones (or
// nothing) without it.
TEST_P(AtomicOutputOnDisk, LeavesOnlyTheTarget) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.file(kLetters);
  std::filesystem::create_directory(utf8_path(folder));
  const std::string target = folder + "/izlaz " + kLetters + ".pdf";
  if (c.existing) write_file(target, *c.existing);
  {
    AtomicOutput out(target);
    out.write(std::string_view("new bytes"));
    EXPECT_EQ(names_in(folder).size(), c.existing ? 2u : 1u);
    if (c.finished) {
      out.finish_writing();
      EXPECT_EQ(read_file(out.temp_path()), "new bytes");
      EXPECT_THROW(out.write(std::string_view("late")), pades_core::PdfSigningError);
    }
    if (c.commit) out.commit();
  }
  if (c.commit) {
    EXPECT_EQ(read_file(target), "new bytes");
  } else if (c.existing) {
    EXPECT_EQ(read_file(target), *c.existing);
  }
  const std::vector<std::string> expected =
      c.commit || c.existing ? std::vector<std::string>{"izlaz " + kLetters + ".pdf"}
                             : std::vector<std::string>{};
  EXPECT_EQ(names_in(folder), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicOutputOnDisk,
    testing::Values(OutputCase{"NewTarget", std::nullopt, true},
                    OutputCase{"ReplacesExisting", "old", true},
                    OutputCase{"AbandonedKeepsExisting", "old", false},
                    OutputCase{"AbandonedLeavesNothing", std::nullopt, false},
                    OutputCase{"FinishedReplacesExisting", "old", true, true},
                    OutputCase{"FinishedAbandonedKeepsExisting", "old", false, true},
                    OutputCase{"FinishedAbandonedLeavesNothing", std::nullopt, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The outputs of a series, moved into place behind the signing: every one lands in its folder,
// one whose move fails (its target is a folder) is reported alone and leaves nothing, and once
// the signing is stopped what still waits is discarded. No temporary file is left anywhere.
TEST(OutputCommitter, MovesEachOutputAndReportsEachFailureAlone) {
  TempDir dir;
  const std::string first = dir.file("prvi " + kLetters);
  const std::string second = dir.file("drugi");
  std::filesystem::create_directory(utf8_path(first));
  std::filesystem::create_directory(utf8_path(second));
  std::filesystem::create_directory(utf8_path(first + "/zauzeto.pdf"));
  std::atomic<bool> cancel{false};
  std::vector<std::string> told(6);
  auto hand_over = [&](pades_core::OutputCommitter& committer, size_t i,
                       const std::string& target) {
    auto out = std::make_unique<AtomicOutput>(target);
    out->write(std::string_view("potpisano " + std::to_string(i)));
    out->finish_writing();
    committer.hand_over(std::move(out), [&told, i](std::exception_ptr failure) {
      try {
        if (failure) std::rethrow_exception(failure);
        told[i] = "ok";
      } catch (const pades_core::Error& e) {
        told[i] = e.kind();
      }
    });
  };
  {
    // At most two wait: the third hand-over waits for room.
    pades_core::OutputCommitter committer(&cancel, 2);
    for (size_t i = 0; i < 5; ++i)
      hand_over(committer, i,
                i == 2 ? first + "/zauzeto.pdf"
                       : (i % 2 ? first : second) + "/" + std::to_string(i) + ".pdf");
    committer.finish();
    EXPECT_EQ(told, (std::vector<std::string>{"ok", "ok", "PdfSigningError", "ok", "ok", ""}));
    cancel = true;
    hand_over(committer, 5, second + "/5.pdf");
  }
  EXPECT_EQ(told[5], "SigningCancelled");
  EXPECT_EQ(names_in(first), (std::vector<std::string>{"1.pdf", "3.pdf", "zauzeto.pdf"}));
  EXPECT_EQ(names_in(second), (std::vector<std::string>{"0.pdf", "4.pdf"}));
  EXPECT_EQ(read_file(first + "/3.pdf"), "potpisano 3");
  EXPECT_TRUE(std::filesystem::is_empty(utf8_path(first + "/zauzeto.pdf")));
}

// A whole file read by its UTF-8 name up to a bound: the bytes, or nothing for a file over the
// bound, a folder or a missing file.
TEST(ReadWholeFile, GivesTheBytesWithinTheBoundAndNothingElse) {
  TempDir dir;
  const std::string file = dir.file("sidro " + kLetters + ".pem");
  const std::string bytes = std::string(70000, 'a') + std::string("\0\xff kraj", 7);
  write_file(file, bytes);
  std::filesystem::create_directory(utf8_path(dir.file("fascikla")));
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{file, bytes.size(), bytes}, Case{file, 1u << 20, bytes},
                        Case{file, bytes.size() - 1, std::nullopt}, Case{file, 0, std::nullopt},
                        Case{dir.file("fascikla"), 1u << 20, std::nullopt},
                        Case{dir.file("nema.pem"), 1u << 20, std::nullopt}}) {
    const std::optional<std::string> read = read_whole_file(c.path, c.limit);
    EXPECT_EQ(read.has_value(), c.expected.has_value()) << c.path << " " << c.limit;
    if (read && c.expected) {
      EXPECT_TRUE(*read == *c.expected) << c.path << " " << c.limit;
    }
  }
}

TEST(ReplaceFile, MissingSourceIsReportedAndTheTargetStays) {
  TempDir dir;
  write_file(dir.file("cilj.pdf"), "old");
  const std::string reason = replace_file(dir.file("nema.tmp"), dir.file("cilj.pdf"));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(read_file(dir.file("cilj.pdf")), "old");
}

#ifndef _WIN32
// A library loaded when first needed: found by its ABI name as the dynamic linker would, its
// functions bound by name; a missing library or function is told apart, never a crash.
TEST(RunTimeLibrary, BindsWhatIsThereAndTellsWhatIsNot) {
  std::string error;
  std::optional<RunTimeLibrary> missing = RunTimeLibrary::open("libvelmora-nema.so.0", error);
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("libvelmora-nema.so.0"), std::string::npos) << error;

  error.clear();
  std::optional<RunTimeLibrary> libxml = RunTimeLibrary::open("libxml2.so.2", error);
  ASSERT_TRUE(libxml) << error;
  int (*absent)() = nullptr;
  EXPECT_FALSE(libxml->bind("velmora_nema_ove_funkcije", absent));
  EXPECT_EQ(absent, nullptr);
  void (*check_version)(int) = nullptr;
  ASSERT_TRUE(libxml->bind("xmlCheckVersion", check_version));
  check_version(20900);  // callable: it returns for any 2.9 or later
  libxml->close();
}
#endif

}  // namespace
