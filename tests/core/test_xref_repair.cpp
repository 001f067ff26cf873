// Files whose last trailer carries a bogus /Prev (0, an offset in the middle of an object, or
// the first revision's section, skipping the one between): every reader of the core lists
// every signature, in the order of the revisions, from a cross-reference rebuilt by scanning
// the file, and says so; a sound file is read as it is. Signing such a file keeps the earlier
// signatures. The fixture is a test PDF signed three times, then its last /Prev rewritten with
// the same length.
#include <gtest/gtest.h>

#include <regex>

#include "core/signing_checks.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/xref_repair.h"
#include "engine/verify/signature_reader.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/signed_in_turn.h"

namespace {

using namespace pades_core;
using velmora_test::run_command;
using velmora_test::TempDir;

// `input` signed three times, the second time with the EC key.
std::string three_signatures(const TempDir& dir, const std::string& input,
                             const std::string& name) {
  return velmora_test::signed_in_turn(
      dir, input, name, {velmora_test::p12_rsa(), velmora_test::p12_ec(), velmora_test::p12_rsa()});
}

// Every /Prev value of the file, in file order, with the place of its digits.
std::vector<std::pair<size_t, std::string>> prev_values(const std::string& pdf) {
  std::vector<std::pair<size_t, std::string>> out;
  static const std::regex re(R"(/Prev (\d+))");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator();
       ++it)
    out.emplace_back(static_cast<size_t>(it->position(1)), (*it)[1].str());
  return out;
}

enum class Prev { Kept, Zero, Garbage, FirstSection };

// The last /Prev rewritten, padded with spaces to the same length.
std::string with_last_prev(std::string pdf, Prev kind) {
  const auto prevs = prev_values(pdf);
  EXPECT_EQ(prevs.size(), 3u);
  if (prevs.empty() || kind == Prev::Kept) return pdf;
  const auto& [at, old] = prevs.back();
  std::string value = kind == Prev::Zero           ? "0"
                      : kind == Prev::FirstSection ? prevs.front().second
                                                   : std::to_string(std::stoull(old) / 2 + 3);
  EXPECT_LE(value.size(), old.size());
  value.resize(old.size(), ' ');
  pdf.replace(at, old.size(), value);
  return pdf;
}

// pdfsig's verdict per signature: listed in order, "Signature is Valid." or not.
std::vector<bool> pdfsig_verdicts(const std::string& path) {
  const auto r = run_command({"pdfsig", path});
  EXPECT_NE(r.exit_code, 127) << "pdfsig is missing";
  std::vector<bool> out;
  static const std::regex re(R"(Signature #\d+:|Signature Validation: ([^\n]*))");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), re);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[0].str().starts_with("Signature #"))
      out.push_back(false);
    else if (!out.empty())
      out.back() = (*it)[1].str() == "Signature is Valid.";
  }
  return out;
}

struct Case {
  const char* name;
  Prev prev;
  bool rebuilt;  // read from a rebuilt cross-reference
};

class BrokenChain : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    three_ =
        new std::string(three_signatures(*dir_, velmora_test::data_file("classic.pdf"), "classic"));
  }
  static void TearDownTestSuite() {
    delete three_;
    delete dir_;
    three_ = nullptr;
    dir_ = nullptr;
  }
  std::string fixture() {
    const std::string path = dir_->file(std::string(GetParam().name) + ".pdf");
    velmora_test::write_file(path,
                             with_last_prev(velmora_test::read_file(*three_), GetParam().prev));
    return path;
  }

  static TempDir* dir_;
  static std::string* three_;  // classic.pdf signed three times
};
TempDir* BrokenChain::dir_ = nullptr;
std::string* BrokenChain::three_ = nullptr;

TEST_P(BrokenChain, EverySignatureIsReadInRevisionOrder) {
  const Case& c = GetParam();
  const std::string path = fixture();
  const std::vector<bool> outside = pdfsig_verdicts(path);
  ASSERT_EQ(outside.size(), 3u);

  bool rebuilt = !c.rebuilt;
  const auto records = verify_pdf(path, rebuilt);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(rebuilt, c.rebuilt);
  ASSERT_EQ(records->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records->at(i).field, "Potpis" + std::to_string(i + 1));

  // The reader agrees with pdfsig on each signature's digest (the rewritten /Prev lies inside
  // the last signature's bytes), and the list follows the revisions: each signature's bytes
  // end where a later one's begin to differ.
  engine::SignatureReader reader(path);
  EXPECT_EQ(reader.xref_rebuilt(), c.rebuilt);
  const auto sigs = reader.signatures();
  ASSERT_EQ(sigs.size(), 3u);
  const auto ranges = velmora_test::byte_ranges(velmora_test::read_file(path));
  ASSERT_EQ(ranges.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sigs[i].integrity().digest_matches, outside[i]) << "signature " << i;
    if (i > 0) {
      EXPECT_LT(ranges[i - 1].c + ranges[i - 1].d, ranges[i].c + ranges[i].d);
    }
  }
  EXPECT_TRUE(outside[0] && outside[1]);
  EXPECT_EQ(outside[2], c.prev == Prev::Kept);

  // The viewer's field reader and the signing engine's lenient reader see the same document.
  FormFieldLayers layers(path);
  EXPECT_EQ(layers.xref_rebuilt(), c.rebuilt);
  EXPECT_EQ(layers.page_count(), 2);
  engine::FilePtr file(engine::open_file(path, "rb"));
  ASSERT_TRUE(file);
  auto doc = engine::PdfDocument::open(path, file.get(), engine::ParseMode::Lenient);
  EXPECT_EQ(doc->xref_rebuilt(), c.rebuilt);
  EXPECT_EQ(doc->signature_fields().size(), 3u);
  EXPECT_EQ(doc->page_count(), 2);
}

// Signing such a file: the update carries a complete cross-reference, every earlier signature
// is still listed and pdfsig finds the first two and the new one valid.
TEST_P(BrokenChain, SigningKeepsTheEarlierSignatures) {
  const Case& c = GetParam();
  const std::string path = fixture();
  const std::string output = dir_->file(std::string(c.name) + "-signed.pdf");
  SignConfig sign;
  sign.visible = false;
  sign.pades_level = "B-B";
  sign_pdf(path, output, velmora_test::p12_ec(), sign);

  bool rebuilt = true;
  const auto records = verify_pdf(output, rebuilt);
  ASSERT_TRUE(records.has_value());
  EXPECT_FALSE(rebuilt);
  ASSERT_EQ(records->size(), 4u);
  EXPECT_EQ(records->back().field, "Potpis4");
  velmora_test::expect_qpdf_clean(output);
  EXPECT_EQ(pdfsig_verdicts(output), (std::vector<bool>{true, true, c.prev == Prev::Kept, true}));
}

INSTANTIATE_TEST_SUITE_P(XrefRepair, BrokenChain,
                         testing::Values(Case{"sound", Prev::Kept, false},
                                         Case{"prev_zero", Prev::Zero, true},
                                         Case{"prev_garbage", Prev::Garbage, true},
                                         Case{"prev_first_section", Prev::FirstSection, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cross-reference streams have no `trailer` to rebuild from: the bad /Prev is cut instead, and
// qpdf recovers the rest by scanning. Every signature is listed, in order.
TEST(XrefRepair, StreamFileListsEverySignature) {
  TempDir dir;
  const std::string three =
      three_signatures(dir, velmora_test::data_file("xref_stream.pdf"), "stream");
  for (Prev prev : {Prev::Kept, Prev::Zero, Prev::Garbage, Prev::FirstSection}) {
    const std::string path = dir.file("stream.pdf");
    velmora_test::write_file(path, with_last_prev(velmora_test::read_file(three), prev));
    bool rebuilt = prev == Prev::Kept;
    const auto records = verify_pdf(path, rebuilt);
    ASSERT_TRUE(records.has_value()) << int(prev);
    EXPECT_EQ(rebuilt, prev != Prev::Kept) << int(prev);
    ASSERT_EQ(records->size(), 3u) << int(prev);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(records->at(i).field, "Potpis" + std::to_string(i + 1)) << int(prev);
  }
}

// The test PDFs (tables, streams, hybrid, misplaced offsets, encrypted, signed, certified) have
// sound chains: each is read along it, and nothing says otherwise.
TEST(XrefRepair, SoundChainsAreReadAsTheyAre) {
  for (const char* name : {"classic.pdf", "xref_stream.pdf", "hybrid.pdf", "broken_xref.pdf",
                           "encrypted.pdf", "signed.pdf", "docmdp_p1.pdf", "form_kids.pdf"}) {
    const std::string path = velmora_test::data_file(name);
    engine::FilePtr file(engine::open_file(path, "rb"));
    ASSERT_TRUE(file) << name;
    EXPECT_FALSE(engine::xref_chain_contradicts_file(file.get(), engine::file_size_of(file.get())))
        << name;
    EXPECT_FALSE(FormFieldLayers(path).xref_rebuilt()) << name;
    bool rebuilt = true;
    verify_pdf(path, rebuilt);
    EXPECT_FALSE(rebuilt) << name;
  }
}

// Cut short after its last startxref, a file has no chain to follow.
TEST(XrefRepair, MissingStartxrefContradictsTheFile) {
  TempDir dir;
  std::string pdf = velmora_test::read_file(velmora_test::data_file("classic.pdf"));
  pdf.resize(pdf.rfind("startxref"));
  const std::string path = dir.file("cut.pdf");
  velmora_test::write_file(path, pdf);
  engine::FilePtr file(engine::open_file(path, "rb"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(engine::xref_chain_contradicts_file(file.get(), pdf.size()));
  FormFieldLayers layers(path);
  EXPECT_TRUE(layers.xref_rebuilt());
  EXPECT_EQ(layers.page_count(), 2);
}

// Opens `path` strictly and hands every byte to the checks made while the signer copies the
// file, as the signer does.
void read_strictly(const std::string& path) {
  engine::FilePtr file(engine::open_file(path, "rb"));
  ASSERT_TRUE(file);
  auto doc = engine::PdfDocument::open(path, file.get(), engine::ParseMode::Strict);
  const std::string bytes = velmora_test::read_file(path);
  for (size_t at = 0; at < bytes.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, bytes.size() - at);
    doc->check_streamed(at,
                        std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n));
  }
}

// A strict reading refuses a chain that contradicts the file or hides signatures, so signing
// falls back to the lenient reading that rebuilds it.
TEST(XrefRepair, StrictReadingRefusesABrokenChain) {
  TempDir dir;
  const std::string three = three_signatures(dir, velmora_test::data_file("classic.pdf"), "s");
  for (Prev prev : {Prev::Zero, Prev::FirstSection}) {
    const std::string path = dir.file("broken.pdf");
    velmora_test::write_file(path, with_last_prev(velmora_test::read_file(three), prev));
    EXPECT_THROW(read_strictly(path), PdfStrictReadError);
  }
  EXPECT_NO_THROW(read_strictly(three));
}

// The /ByteRange keys are counted alike whatever the chunks the file comes in: keys across a
// chunk's end, a key at the very end of the file, and names that only start like the key.
TEST(XrefRepair, ByteRangeKeysCountedInAnyChunks) {
  const std::string text =
      "1 0 obj << /ByteRange [0 1 2 3] >> /ByteRangeX /ByteRange/ByteRange<</ByteRange(x) "
      "/ByteRang /ByteRange";
  constexpr size_t kKeys = 5;
  TempDir dir;
  velmora_test::write_file(dir.file("keys.bin"), text);
  engine::FilePtr file(engine::open_file(dir.file("keys.bin"), "rb"));
  ASSERT_TRUE(file);
  EXPECT_EQ(engine::byte_range_keys_in_file(file.get(), text.size()), kKeys);
  for (size_t chunk : {1, 3, 9, 10, 11, 17, 64}) {
    engine::ByteRangeKeyCounter counter;
    for (size_t at = 0; at < text.size(); at += chunk)
      counter.feed(std::string_view(text).substr(at, chunk));
    EXPECT_EQ(counter.finish(), kKeys) << "chunks of " << chunk;
  }
}

}  // namespace
