// Reading a PDF for an update: strict and lenient parsing, the kind and place of the last
// cross-reference section, signature fields under /Kids, DocMDP, encryption.
#include "engine/pdf/pdf_document.h"

#include <gtest/gtest.h>

#include "engine/pdf/file_io.h"
#include "pades_core/errors.h"
#include "support/fixture.h"

using namespace pades_core;
using namespace pades_core::engine;
using velmora_test::data_file;

namespace {

struct Opened {
  FilePtr file;
  std::unique_ptr<PdfDocument> doc;
};

// Opens the document (strict mode checks the objects' offsets then); in strict mode also hands
// every byte to the check of the /ByteRange keys, as the engine does with its copy of the file.
Opened open_data(const std::string& name, ParseMode mode) {
  Opened o;
  o.file.reset(open_file(data_file(name), "rb"));
  if (!o.file) throw std::runtime_error("missing " + name);
  o.doc = PdfDocument::open(data_file(name), o.file.get(), mode);
  if (mode == ParseMode::Strict) {
    const std::string bytes = velmora_test::read_file(data_file(name));
    for (size_t at = 0; at < bytes.size(); at += 100) {  // small chunks: headers straddle them
      const size_t n = std::min<size_t>(100, bytes.size() - at);
      o.doc->check_streamed(
          at, std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n));
    }
  }
  return o;
}

struct ReadCase {
  const char* file;
  bool strict_ok;
  const char* strict_words;  // in the strict failure's message
  XrefKind kind;
  bool full_xref_when_lenient;
};

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, StrictRefusesWhatLenientRepairs) {
  const auto& c = GetParam();
  if (c.strict_ok) {
    EXPECT_NO_THROW(open_data(c.file, ParseMode::Strict));
  } else {
    try {
      open_data(c.file, ParseMode::Strict);
      FAIL() << "strict mode accepted " << c.file;
    } catch (const PdfStrictReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.strict_words), std::string::npos) << e.what();
    }
  }
  auto lenient = open_data(c.file, ParseMode::Lenient);
  EXPECT_EQ(lenient.doc->xref_kind(), c.kind);
  EXPECT_EQ(lenient.doc->needs_full_xref(), c.full_xref_when_lenient);
  EXPECT_EQ(lenient.doc->qpdf().getAllPages().empty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Data, Reading,
    testing::Values(ReadCase{"classic.pdf", true, "", XrefKind::Table, false},
                    ReadCase{"xref_stream.pdf", true, "", XrefKind::Stream, false},
                    ReadCase{"hybrid.pdf", false, "hybrid", XrefKind::Table, false},
                    ReadCase{"broken_xref.pdf", false, "strict mode", XrefKind::Table, true},
                    ReadCase{"form_kids.pdf", true, "", XrefKind::Table, false}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(PdfDocument, LastCrossReferenceIsWhereStartxrefSays) {
  auto o = open_data("classic.pdf", ParseMode::Strict);
  const std::string bytes = velmora_test::read_file(data_file("classic.pdf"));
  ASSERT_TRUE(o.doc->last_xref_offset());
  EXPECT_EQ(bytes.compare(*o.doc->last_xref_offset(), 4, "xref"), 0);
  EXPECT_EQ(o.doc->file_size(), bytes.size());
  EXPECT_EQ(o.doc->next_object_number(), 9);  // objects 1 to 8
}

TEST(PdfDocument, ListsSignatureFieldsUnderKidsWithQualifiedNames) {
  auto o = open_data("form_kids.pdf", ParseMode::Strict);
  const auto fields = o.doc->signature_fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "Odobrenja.Sef");
  EXPECT_FALSE(fields[0].filled);
  EXPECT_EQ(fields[1].name, "Odobrenja.Direktor");
  EXPECT_TRUE(fields[1].filled);
}

TEST(PdfDocument, ReadsDocMdpPermission) {
  EXPECT_EQ(open_data("docmdp_p1.pdf", ParseMode::Strict).doc->docmdp_permission(), 1);
  EXPECT_EQ(open_data("docmdp_p2.pdf", ParseMode::Strict).doc->docmdp_permission(), 2);
  EXPECT_EQ(open_data("classic.pdf", ParseMode::Strict).doc->docmdp_permission(), std::nullopt);
}

// A document encrypted with an empty user password (an owner password only) opens in both
// modes; one that needs a user password fails by name, never as a strict-read failure (which
// would be retried), and opens with that password.
TEST(PdfDocument, EncryptedInputOpensInBothModesAndAPasswordIsNamed) {
  velmora_test::TempDir dir;
  const std::string locked = dir.file("locked.pdf");
  ASSERT_EQ(velmora_test::run_command({"qpdf", "--encrypt", "korisnik", "vlasnik", "256", "--",
                                       data_file("classic.pdf"), locked})
                .exit_code,
            0);
  for (auto mode : {ParseMode::Strict, ParseMode::Lenient}) {
    auto o = open_data("encrypted.pdf", mode);
    EXPECT_TRUE(o.doc->qpdf().isEncrypted());
    EXPECT_GT(o.doc->page_count(), 0);

    FilePtr file(open_file(locked, "rb"));
    ASSERT_TRUE(file);
    try {
      PdfDocument::open(locked, file.get(), mode);
      FAIL() << "opened without its password";
    } catch (const PdfStrictReadError& e) {
      FAIL() << "an encrypted file must not be retried as a strict-read failure: " << e.what();
    } catch (const PdfPasswordError& e) {
      EXPECT_NE(std::string(e.what()).find("lozinkom"), std::string::npos) << e.what();
    }
    auto doc = PdfDocument::open(locked, file.get(), mode, true, "korisnik");
    EXPECT_TRUE(doc->qpdf().isEncrypted());
    EXPECT_EQ(doc->password(), "korisnik");
  }
}

TEST(PdfDocument, NotAPdfFailsWithoutCrashing) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("x.pdf"), "%PDF-1.7\n1 0 obj\n<< /Type /Catalog");
  FilePtr f(open_file(dir.file("x.pdf"), "rb"));
  EXPECT_THROW(PdfDocument::open(dir.file("x.pdf"), f.get(), ParseMode::Strict),
               PdfStrictReadError);
  EXPECT_THROW(PdfDocument::open(dir.file("x.pdf"), f.get(), ParseMode::Lenient), PdfSigningError);
}

}  // namespace
