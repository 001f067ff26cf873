// The engine's update itself: the CMS it builds, the /Contents it reserves, the
// cross-reference it appends, the field it fills or adds and where a visible widget lands.
#include "engine/sign/pdf_signer.h"

#include <gtest/gtest.h>

#include <regex>

#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/signing_time.h"
#include "pades_core/errors.h"
#include "signing_checks.h"
#include "src/signer_factory.h"
#include "support/fixture.h"

using namespace pades_core;
using namespace pades_core::engine;
using namespace velmora_test;

namespace {

BuiltSigner p12(const char* file_key, const char* pass_key) {
  CertConfig c;
  c.mode = "pkcs12";
  c.pkcs12_file = fixture(file_key);
  c.pkcs12_pass = fixture(pass_key);
  return build_signer(c);
}

SigningTime fixed_time() {
  SigningTime t;
  t.local.tm_year = 2026 - 1900;
  t.local.tm_mon = 11;
  t.local.tm_mday = 15;
  t.local.tm_hour = 10;
  t.local.tm_min = 33;
  t.local.tm_sec = 28;
  t.utc_offset_min = 60;
  return t;
}

// Runs one engine attempt the way the pipeline does.
void engine_sign(const std::string& input, const std::string& output, Signer& signer,
                 NewFieldSpec field, std::optional<StampStyle> stamp = std::nullopt,
                 ParseMode mode = ParseMode::Strict) {
  FilePtr in(open_file(input, "rb"));
  ASSERT_TRUE(in) << input;
  auto doc = PdfDocument::open(input, in.get(), mode);
  SignatureMetadata m;
  m.field_name = field.name;
  m.reason = "Razlog";
  PdfSigner engine(m, signer, nullptr, std::move(stamp), std::move(field));
  engine.set_clock(fixed_time);
  AtomicOutput out(output);
  engine.sign_and_write(*doc, in.get(), out);
  out.commit();
}

std::string last_startxref_target(const std::string& pdf) {
  const size_t at = pdf.rfind("startxref");
  const size_t offset = std::stoul(pdf.substr(at + 9));
  return pdf.substr(offset, 40);
}

TEST(EngineCms, ExactlyThreeSignedAttributesAndTheChain) {
  TempDir dir;
  auto built = p12("P12_ASCII", "P12_ASCII_PASS");
  engine_sign(data_file("classic.pdf"), dir.file("out.pdf"), *built.signer, {"Potpis1", {}, {}});
  const std::string pdf = read_file(dir.file("out.pdf"));
  const std::string der = contents_der(pdf, byte_ranges(pdf).back());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(cms);
  EXPECT_EQ(CMS_is_detached(cms.get()), 1);
  auto* infos = CMS_get0_SignerInfos(cms.get());
  ASSERT_EQ(sk_CMS_SignerInfo_num(infos), 1);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
  std::set<int> nids;
  for (int i = 0; i < CMS_signed_get_attr_count(si); ++i)
    nids.insert(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(CMS_signed_get_attr(si, i))));
  EXPECT_EQ(nids, (std::set<int>{NID_pkcs9_contentType, NID_pkcs9_messageDigest,
                                 NID_id_smime_aa_signingCertificateV2}));
  EXPECT_EQ(CMS_signed_get_attr_count(si), 3);
  EXPECT_EQ(CMS_unsigned_get_attr_count(si), -1);
  X509StackPtr certs(CMS_get1_certs(cms.get()));
  EXPECT_EQ(sk_X509_num(certs.get()), 1 + static_cast<int>(built.signer->chain().size()));
  EXPECT_GE(sk_X509_num(certs.get()), 2);
  // /M is the signing time with its offset.
  EXPECT_NE(pdf.find("/M (D:20261215103328+01'00')"), std::string::npos);
  EXPECT_NE(pdf.find("/SubFilter /ETSI.CAdES.detached"), std::string::npos);
  EXPECT_NE(pdf.find("/Reason (Razlog)"), std::string::npos);
  EXPECT_EQ(pdf.find("/Location"), std::string::npos);
}

class ContentsReserve : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// /Contents is sized from the real CMS: never too small, and never a block far bigger than it.
TEST_P(ContentsReserve, FitsTheSignatureClosely) {
  auto built = p12(GetParam().first, GetParam().second);
  for (int i = 0; i < 5; ++i) {  // ECDSA values vary in length
    TempDir dir;
    engine_sign(data_file("classic.pdf"), dir.file("out.pdf"), *built.signer, {"Potpis1", {}, {}});
    const std::string pdf = read_file(dir.file("out.pdf"));
    const auto r = byte_ranges(pdf).back();
    const size_t reserved = (r.c - r.b - 2) / 2;
    const size_t used = contents_der(pdf, r).size();
    EXPECT_LE(used, reserved);
    EXPECT_LT(reserved - used, 64u) << "reserved " << reserved << " for " << used;
    expect_cms_verifies(dir.file("out.pdf"), dir.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ContentsReserve,
                         testing::Values(std::pair{"P12_ASCII", "P12_ASCII_PASS"},
                                         std::pair{"P12_EC", "P12_EC_PASS"}),
                         [](const auto& info) { return std::string(info.param.first).substr(4); });

struct XrefCase {
  const char* file;
  const char* section_start;  // what the new startxref points at
  ParseMode mode;
  bool chained;  // /Prev to the input's last section
};

class UpdateXref : public testing::TestWithParam<XrefCase> {};

TEST_P(UpdateXref, SameKindChainedAndIdKept) {
  const auto& c = GetParam();
  TempDir dir;
  auto built = p12("P12_ASCII", "P12_ASCII_PASS");
  engine_sign(data_file(c.file), dir.file("out.pdf"), *built.signer, {"Potpis1", {}, {}},
              std::nullopt, c.mode);
  const std::string in = read_file(data_file(c.file));
  const std::string out = read_file(dir.file("out.pdf"));
  const std::string update = out.substr(in.size());
  EXPECT_TRUE(std::regex_search(last_startxref_target(out), std::regex(c.section_start)))
      << last_startxref_target(out);
  const size_t in_xref = std::stoul(in.substr(in.rfind("startxref") + 9));
  EXPECT_EQ(update.find("/Prev " + std::to_string(in_xref)) != std::string::npos, c.chained);
  FilePtr in_file(open_file(data_file(c.file), "rb"));
  auto in_doc = PdfDocument::open(data_file(c.file), in_file.get(), ParseMode::Lenient);
  const std::string id = in_doc->qpdf().getTrailer().getKey("/ID").unparse();
  EXPECT_NE(update.find("/ID " + id), std::string::npos) << id;
  // The signed file reads without any repair, even when its input needed one.
  FilePtr f(open_file(dir.file("out.pdf"), "rb"));
  auto reread = PdfDocument::open(dir.file("out.pdf"), f.get(), ParseMode::Strict);
  EXPECT_EQ(reread->signature_fields().size(), 1u);
  expect_qpdf_clean(dir.file("out.pdf"));
}

INSTANTIATE_TEST_SUITE_P(
    Data, UpdateXref,
    testing::Values(XrefCase{"classic.pdf", "^xref", ParseMode::Strict, true},
                    XrefCase{"xref_stream.pdf", "^\\d+ 0 obj\\s*<< /Type /XRef", ParseMode::Strict,
                             true},
                    XrefCase{"hybrid.pdf", "^xref", ParseMode::Lenient, true},
                    XrefCase{"broken_xref.pdf", "^xref", ParseMode::Lenient, false}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(EngineField, EmptyFieldOfThatNameIsSignedInPlace) {
  TempDir dir;
  auto built = p12("P12_ASCII", "P12_ASCII_PASS");
  const std::string before = read_file(data_file("form_kids.pdf"));
  engine_sign(data_file("form_kids.pdf"), dir.file("out.pdf"), *built.signer,
              {"Odobrenja.Sef", {}, {}});
  expect_signed_copy(before, data_file("form_kids.pdf"), dir.file("out.pdf"), 1, dir.path());
  FilePtr f(open_file(dir.file("out.pdf"), "rb"));
  auto doc = PdfDocument::open(dir.file("out.pdf"), f.get(), ParseMode::Strict);
  const auto fields = doc->signature_fields();
  ASSERT_EQ(fields.size(), 2u);  // no new field
  EXPECT_EQ(fields[0].name, "Odobrenja.Sef");
  EXPECT_TRUE(fields[0].filled);
  EXPECT_EQ(doc->qpdf().getRoot().getKey("/AcroForm").getKey("/SigFlags").getIntValue(), 3);
}

TEST(EngineField, NewFieldJoinsIndirectFieldsAndAnnotsArrays) {
  TempDir dir;
  auto built = p12("P12_ASCII", "P12_ASCII_PASS");
  engine_sign(data_file("form_kids.pdf"), dir.file("out.pdf"), *built.signer, {"Potpis1", {}, {}});
  FilePtr f(open_file(dir.file("out.pdf"), "rb"));
  auto doc = PdfDocument::open(dir.file("out.pdf"), f.get(), ParseMode::Strict);
  auto acroform = doc->qpdf().getRoot().getKey("/AcroForm");
  EXPECT_TRUE(acroform.getKey("/Fields").isIndirect());
  EXPECT_EQ(acroform.getKey("/Fields").getArrayNItems(), 3);
  EXPECT_EQ(acroform.getKey("/DA").getUTF8Value(), "/Helv 0 Tf 0 g");
  auto page = doc->qpdf().getAllPages().at(0);
  EXPECT_TRUE(page.getKey("/Annots").isIndirect());
  auto annots = page.getKey("/Annots").getArrayAsVector();
  ASSERT_EQ(annots.size(), 4u);
  auto widget = annots.back();
  EXPECT_EQ(widget.getKey("/T").getUTF8Value(), "Potpis1");
  EXPECT_EQ(widget.getKey("/F").getIntValue(), 132);  // print + locked
  EXPECT_EQ(widget.getKey("/P").getObjGen(), page.getObjGen());
  EXPECT_EQ(widget.getKey("/Rect").unparse(), "[ 0 0 0 0 ]");
}

struct PlacementCase {
  const char* file;
  pades_core::PdfBox box;
  const char* rect;
  const char* matrix;  // of the appearance, "" when upright
};

class VisiblePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(VisiblePlacement, BoxAsShownMapsToUserSpace) {
  const auto& c = GetParam();
  TempDir dir;
  auto built = p12("P12_EC", "P12_EC_PASS");
  StampStyle style;
  style.text = "Digitally signed by %(signer)s\nDate: %(ts)s";
  engine_sign(data_file(c.file), dir.file("out.pdf"), *built.signer, {"Potpis1", 0, c.box}, style);
  FilePtr f(open_file(dir.file("out.pdf"), "rb"));
  auto doc = PdfDocument::open(dir.file("out.pdf"), f.get(), ParseMode::Strict);
  QPDFObjectHandle page = doc->qpdf().getAllPages().at(0);
  auto widget = page.getKey("/Annots").getArrayAsVector().back();
  EXPECT_EQ(widget.getKey("/Rect").unparse(), c.rect);
  auto ap = widget.getKey("/AP").getKey("/N");
  ASSERT_TRUE(ap.isStream());
  auto matrix = ap.getDict().getKey("/Matrix");
  if (*c.matrix) {
    EXPECT_EQ(matrix.unparse(), c.matrix);
  } else {
    EXPECT_TRUE(matrix.isNull() || matrix.unparse() == "[ 1 0 0 1 0 0 ]") << matrix.unparse();
  }
  auto pdfsig = run_command({"pdfsig", dir.file("out.pdf")});
  EXPECT_NE(pdfsig.output.find("Signature is Valid."), std::string::npos) << pdfsig.output;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, VisiblePlacement,
    testing::Values(
        PlacementCase{"classic.pdf", {40, 40, 240, 100}, "[ 40 40 240 100 ]", ""},
        PlacementCase{"offset_mediabox.pdf", {40, 40, 240, 100}, "[ 140 240 340 300 ]", ""},
        PlacementCase{"rotated.pdf", {50, 50, 250, 120}, "[ 475 50 545 250 ]", "[ 0 1 -1 0 0 0 ]"}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

TEST(EngineTime, DatesCarryTheOffset) {
  SigningTime t = fixed_time();
  EXPECT_EQ(pdf_date(t), "D:20261215103328+01'00'");
  EXPECT_EQ(stamp_date(t), "15.12.2026. 10:33:28 +01:00");
  t.utc_offset_min = -(3 * 60 + 30);
  EXPECT_EQ(pdf_date(t), "D:20261215103328-03'30'");
  EXPECT_EQ(stamp_date(t), "15.12.2026. 10:33:28 -03:30");
}

TEST(EngineFailure, PageOutOfRangeWritesNothing) {
  TempDir dir;
  auto built = p12("P12_ASCII", "P12_ASCII_PASS");
  StampStyle style;
  style.text = "x";
  EXPECT_THROW(engine_sign(data_file("classic.pdf"), dir.file("out.pdf"), *built.signer,
                           {"Potpis1", 5, pades_core::PdfBox{0, 0, 10, 10}}, style),
               PdfSigningError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
