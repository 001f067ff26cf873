// The object numbers a signed revision may name: a number is named where the revision spells it
// as a reference's object number, however the reference is written and wherever it lies (plain
// objects, compressed object streams); a number spelled only as something else (the trailer's
// /Size, an array item before a bracket) is named by nothing. Streams that cannot be decoded,
// or that decode past the limit, give no answer at all.
#include "engine/verify/named_numbers.h"

#include <gtest/gtest.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <string>

#include "support/raw_pdf.h"

namespace {

using pades_core::engine::NamedNumbers;

struct Opened {
  std::string bytes;
  QPDF qpdf;
  std::unique_ptr<BufferInputSource> input;
};

std::unique_ptr<Opened> open(std::string bytes) {
  auto out = std::make_unique<Opened>();
  out->bytes = std::move(bytes);
  out->qpdf.setSuppressWarnings(true);
  out->qpdf.processMemoryFile("revision", out->bytes.data(), out->bytes.size());
  out->input = std::make_unique<BufferInputSource>(
      "revision",
      new Buffer(reinterpret_cast<unsigned char*>(out->bytes.data()), out->bytes.size()), true);
  return out;
}

NamedNumbers names_of(Opened& file, int highest = 100, std::uint64_t limit = 1 << 20) {
  return NamedNumbers(file.qpdf, file.qpdf.getXRefTable(), *file.input, highest, limit);
}

struct Spelling {
  const char* name;
  std::string object;  // object 2, beside the catalog
  int number;
  bool named;
};

class Spellings : public ::testing::TestWithParam<Spelling> {};

TEST_P(Spellings, NameTheObjectOnlyAsAReference) {
  auto file = open(velmora_test::pdf_with_objects({"<</Type/Catalog>>", GetParam().object}));
  EXPECT_EQ(names_of(*file).may_name(GetParam().number), GetParam().named);
}

INSTANTIATE_TEST_SUITE_P(
    Revision, Spellings,
    ::testing::Values(Spelling{"plain_reference", "[12 0 R]", 12, true},
                      Spelling{"leading_zeros_and_a_comment", "[0012 % later\n0 R]", 12, true},
                      Spelling{"signed_generation", "[12 +0 R]", 12, true},
                      Spelling{"reference_at_a_line_end", "[12\n0 R]", 12, true},
                      // The trailer's /Size spells the first number a later update takes.
                      Spelling{"trailer_size_alone", "[1 0 R]", 3, false},
                      Spelling{"last_array_item", "[1.5 12]", 12, false},
                      Spelling{"name_after_the_number", "<</Count 12/Kids[]>>", 12, false},
                      Spelling{"real_number", "[12.0 0 R]", 12, false},
                      Spelling{"text_that_spells_a_reference", "(see 12 0 R)", 12, true},
                      Spelling{"number_above_every_object", "[12 0 R]", 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream's data spells "12 0 R" among enough bytes to be skipped. What qpdf reads as data
// names nothing; where the bytes around it leave any doubt that qpdf reads it as data only,
// it is read like everything else.
struct StreamShape {
  const char* name;
  std::string before;   // object 2, just before the stream
  std::string length;   // the stream's /Length against its 6,000 bytes of data (object 4: 6000)
  bool fourth_in_data;  // object 4 placed inside the data
  bool named;
};

class StreamData : public ::testing::TestWithParam<StreamShape> {};

TEST_P(StreamData, IsReadOnlyWhenObjectsCouldLieInIt) {
  const StreamShape& shape = GetParam();
  std::string data(6000, 'x');
  const std::string inside = " 12 0 R\n4 0 obj\n[12 0 R]\nendobj\n ";
  data.replace(3000, inside.size(), inside);
  std::string bytes = velmora_test::pdf_with_objects(
      {"<</Type/Catalog>>", shape.before,
       std::string("<</Length ") + shape.length + ">>\nstream\n" + data + "\nendstream", "6000"});
  if (shape.fourth_in_data) {
    // The table's entry of object 4 (fixed width) points into the data.
    const size_t entry = bytes.find("xref\n0 5\n") + 9 + 4 * 20;
    bytes.replace(entry, 20, velmora_test::xref_entry(bytes.find("4 0 obj\n[12")));
  }
  auto file = open(bytes);
  EXPECT_EQ(names_of(*file).may_name(12), shape.named);
  // Numbers outside the data are read wherever it is skipped.
  EXPECT_TRUE(names_of(*file).may_name(1));
}

INSTANTIATE_TEST_SUITE_P(
    Revision, StreamData,
    ::testing::Values(StreamShape{"plain", "[1 0 R]", "6000", false, false},
                      StreamShape{"object_left_open_before_it", "[1 0 R", "6000", false, true},
                      StreamShape{"string_left_open_before_it", "[1 0 R (", "6000", false, true},
                      StreamShape{"length_by_reference", "[1 0 R]", "4 0 R", false, false},
                      StreamShape{"length_by_reference_to_nothing", "[1 0 R]", "9 0 R", false,
                                  true},
                      StreamShape{"length_short_of_the_data", "[1 0 R]", "5000", false, true},
                      StreamShape{"length_past_the_data", "[1 0 R]", "6010", false, true},
                      StreamShape{"object_placed_inside_the_data", "[1 0 R]", "6000", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A page and its links packed into compressed object streams: the links' numbers are spelled
// only in the decoded data.
TEST(NamedNumbers, ReferencesInCompressedObjectStreamsAreNamed) {
  auto plain = open(velmora_test::pdf_with_objects(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Annots[4 0 R 5 0 R]>>",
       "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]>>",
       "<</Type/Annot/Subtype/Link/Rect[9 9 19 19]>>"}));
  QPDFWriter writer(plain->qpdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setDeterministicID(true);
  writer.write();
  std::unique_ptr<Buffer> written(writer.getBuffer());
  auto packed =
      open(std::string(reinterpret_cast<const char*>(written->getBuffer()), written->getSize()));
  QPDFObjectHandle page = packed->qpdf.getAllPages().at(0);
  QPDFObjectHandle annots = page.getKey("/Annots");
  ASSERT_EQ(annots.getArrayNItems(), 2);
  const int link = annots.getArrayItem(1).getObjGen().getObj();
  ASSERT_EQ(packed->bytes.find(" " + std::to_string(link) + " 0 R"), std::string::npos)
      << "the link's reference is not compressed";
  const NamedNumbers names = names_of(*packed);
  EXPECT_TRUE(names.may_name(link));
  const int size = static_cast<int>(packed->qpdf.getTrailer().getKey("/Size").getIntValue());
  EXPECT_FALSE(names.may_name(size));
}

TEST(NamedNumbers, UndecodableOrOversizedObjectStreamsGiveNoAnswer) {
  auto plain = open(velmora_test::pdf_with_objects(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>"}));
  QPDFWriter writer(plain->qpdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setDeterministicID(true);
  writer.write();
  std::unique_ptr<Buffer> written(writer.getBuffer());
  std::string bytes(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
  auto packed = open(bytes);
  EXPECT_THROW(names_of(*packed, 100, 8), std::exception);
  // The compressed data of the object stream, damaged where it begins.
  const size_t data = bytes.find("stream\n", bytes.find("/ObjStm")) + 7;
  bytes[data] = static_cast<char>(bytes[data] ^ 0x55);
  bytes[data + 1] = static_cast<char>(bytes[data + 1] ^ 0x55);
  auto damaged = open(bytes);
  EXPECT_THROW(names_of(*damaged), std::exception);
}

}  // namespace
