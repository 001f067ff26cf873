// The input's bytes copied into the signed output on a second thread while qpdf reads the
// document: every byte in place and hashed, the /ByteRange keys counted, a failure or a stop
// carried to the signing thread, and nothing left behind when a signing fails.
#include "engine/sign/input_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/cms/sha256.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/pdf_signer.h"
#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "src/signer_factory.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace velmora_test;

namespace {

constexpr size_t kChunk = engine::kStreamChunk;
constexpr std::string_view kKey = "/ByteRange";

// `size` bytes of letters and blanks (never a '/'), with the key written at each of `keys`
// (followed by a blank, or ending the file), so the count is known.
std::string text_with_keys(size_t size, const std::vector<size_t>& keys) {
  std::string text(size, ' ');
  unsigned state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  for (size_t at : keys) {
    text.replace(at, kKey.size(), kKey);
    if (at + kKey.size() < size) text[at + kKey.size()] = ' ';
  }
  return text;
}

struct CopyCase {
  const char* name;
  size_t size;
  std::vector<size_t> keys;  // where a /ByteRange key starts
};

class InputCopy : public testing::TestWithParam<CopyCase> {};

// The same bytes, hash and key count from the copy on a second thread and from the copy on the
// calling thread.
TEST_P(InputCopy, OutputHoldsTheInputHashedAndItsKeysCounted) {
  const CopyCase& c = GetParam();
  TempDir dir;
  const std::string input = dir.file("in.pdf");
  const std::string text = text_with_keys(c.size, c.keys);
  write_file(input, text);
  const engine::Bytes digest =
      engine::Sha256::of(std::span(reinterpret_cast<const unsigned char*>(text.data()), c.size));

  auto expect_copied = [&](engine::CopiedInput copied, engine::AtomicOutput& out, const char* how) {
    out.flush();
    EXPECT_EQ(copied.size, c.size) << how;
    EXPECT_EQ(out.size(), c.size) << how;
    EXPECT_EQ(copied.byte_range_keys, c.keys.size()) << how;
    EXPECT_TRUE(read_file(out.temp_path()) == text) << how << ": the copy differs";
    EXPECT_EQ(copied.hash.finish(), digest) << how;
  };
  {
    engine::AtomicOutput out(dir.file("beside.pdf"));
    engine::BackgroundCopy copy(input, out);
    expect_copied(copy.finish(), out, "second thread");
  }
  {
    engine::FilePtr in(engine::open_file(input, "rb"));
    ASSERT_TRUE(in);
    engine::AtomicOutput out(dir.file("here.pdf"));
    expect_copied(engine::copy_input(in.get(), c.size, out), out, "calling thread");
  }
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"in.pdf"});
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, InputCopy,
    testing::Values(CopyCase{"empty", 0, {}}, CopyCase{"one_byte", 1, {}},
                    CopyCase{"one_chunk_key_at_end", kChunk, {0, kChunk - kKey.size()}},
                    CopyCase{"keys_across_chunk_ends",
                             3 * kChunk + 17,
                             {kChunk - 4, 2 * kChunk - kKey.size(), 2 * kChunk + 1,
                              3 * kChunk + 17 - kKey.size()}},
                    CopyCase{"several_megabytes", (5u << 20) + 123, {7, 1u << 20, 4u << 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy that cannot be made, or is stopped, fails on the thread that starts or finishes it;
// with the output gone, no temporary file is left.
struct StopCase {
  const char* name;
  bool input_exists;
  bool cancelled;
  bool finished;  // finish() is called; otherwise the copy is abandoned while it runs
  const char* error_kind;
  const char* words;
};

class CopyStops : public testing::TestWithParam<StopCase> {};

TEST_P(CopyStops, FailureReachesTheCallerAndNothingStays) {
  const StopCase& c = GetParam();
  TempDir dir;
  const std::string input = dir.file("in.pdf");
  if (c.input_exists) write_file(input, text_with_keys(16u << 20, {}));
  std::atomic<bool> cancel{c.cancelled};
  {
    engine::AtomicOutput out(dir.file("out.pdf"));
    try {
      engine::BackgroundCopy copy(input, out, &cancel);
      if (c.finished) copy.finish();
      EXPECT_FALSE(c.finished) << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(c.finished) << e.what();
      EXPECT_EQ(e.kind(), c.error_kind) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
      EXPECT_EQ(out.size(), 0u);
    }
  }
  const std::vector<std::string> left =
      c.input_exists ? std::vector<std::string>{"in.pdf"} : std::vector<std::string>{};
  EXPECT_EQ(files_in(dir.path()), left);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CopyStops,
    testing::Values(StopCase{"missing_input", false, false, true, "PdfSigningError", "in.pdf"},
                    StopCase{"cancelled", true, true, true, "SigningCancelled", "prekinuto"},
                    StopCase{"abandoned_while_copying", true, false, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stopped signing reaches the signer through the copy, before the key is asked to sign.
TEST(InputCopy, StopDuringTheCopyEndsTheSigningBeforeTheKey) {
  TempDir dir;
  const std::string input = data_file("xref_stream.pdf");
  engine::FilePtr in(engine::open_file(input, "rb"));
  ASSERT_TRUE(in);
  BuiltSigner key = build_signer(p12_rsa());
  engine::SignatureMetadata metadata;
  metadata.field_name = "Potpis1";
  engine::PdfSigner signer(metadata, *key.signer, nullptr, std::nullopt,
                           engine::NewFieldSpec{"Potpis1", {}, {}});
  std::atomic<bool> cancel{true};
  {
    engine::AtomicOutput out(dir.file("out.pdf"));
    engine::BackgroundCopy copy(input, out, &cancel);
    auto doc = engine::PdfDocument::open(input, in.get(), engine::ParseMode::Strict);
    EXPECT_THROW(signer.sign_and_write(*doc, copy, out), SigningCancelled);
  }
  EXPECT_FALSE(signer.key_used());
  EXPECT_TRUE(files_in(dir.path()).empty());
}

std::string make_pdfs(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", std::string(std::getenv("VELMORA_SOURCE_DIR")) +
                                               "/tools/make_test_pdfs/make_test_pdfs.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto made = run_command(argv);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.output;
}

// Replaces the first `from` in the file with `to` (of the same length, so nothing moves).
void replace_once(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = read_file(path);
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  ASSERT_EQ(from.size(), to.size());
  bytes.replace(at, from.size(), to);
  write_file(path, bytes);
}

// Large inputs, so that qpdf reads while the copy is still under way: signed copies that start
// with the input's bytes and verify, a strict reading that fails and is retried leniently, and
// a file that neither reading accepts, which leaves the target as it was and no temporary file.
struct LargeCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* words;  // of the failure; empty: the signing succeeds
};

class LargeInput : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeInput, SignedCopyOrNothing) {
  const LargeCase& c = GetParam();
  TempDir dir;
  const std::string input = dir.file("in.pdf");
  c.make(input);
  const std::string before = read_file(input);
  ASSERT_GT(before.size(), 1u << 20);  // many chunks of the copy
  const std::string output = dir.file("out.pdf");
  write_file(output, "previous signed copy");
  SignConfig sign;
  sign.pades_level = "B-B";
  if (*c.words == '\0') {
    sign_pdf(input, output, p12_rsa(), sign);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    TempDir checks;
    expect_signed_copy(before, input, output, 1, checks.path());
  } else {
    try {
      sign_pdf(input, output, p12_rsa(), sign);
      ADD_FAILURE() << "no error";
    } catch (const PdfSigningError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(output), "previous signed copy");
    EXPECT_EQ(read_file(input), before);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.pdf", "out.pdf"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeInput,
    testing::Values(LargeCase{"many_objects",
                              [](const std::string& path) {
                                make_pdfs({"--manual", path, "--pages", "200", "--links", "40"});
                              },
                              ""},
                    LargeCase{"images",
                              [](const std::string& path) {
                                make_pdfs({"--large", path, "--pages", "40", "--page-kb", "100"});
                              },
                              ""},
                    // The cross-reference places an object in the middle of the file one byte off:
                    // the strict reading refuses it, the lenient one rebuilds the cross-reference.
                    LargeCase{"object_off_its_place",
                              [](const std::string& path) {
                                make_pdfs({"--large", path, "--pages", "40", "--page-kb", "100"});
                                std::string bytes = read_file(path);
                                const size_t table = bytes.rfind("xref\n0 ");
                                ASSERT_NE(table, std::string::npos);
                                const size_t first = bytes.find('\n', table + 5) + 1;
                                const size_t count = std::stoul(bytes.substr(table + 7));
                                const size_t entry =
                                    first + 20 * (count / 2);  // 20 bytes per entry
                                const unsigned long long offset =
                                    std::stoull(bytes.substr(entry, 10));
                                char moved[11];
                                std::snprintf(moved, sizeof moved, "%010llu", offset + 1);
                                bytes.replace(entry, 10, moved);
                                write_file(path, bytes);
                              },
                              ""},
                    LargeCase{"no_catalog",
                              [](const std::string& path) {
                                make_pdfs({"--large", path, "--pages", "40", "--page-kb", "100"});
                                replace_once(path, "/Root", "/Xoot");
                              },
                              "PDF se ne može pročitati"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
