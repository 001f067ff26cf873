// Signing into a signature field the document already has (a form's empty signature box): the
// field is signed where its widget stands, no new field is added, and the locks of the form
// (a read-only field, /Lock and FieldMDP of an earlier signature) are honoured. The forms are
// made here by hand.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "core/signing_checks.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/signature_form.h"

namespace {

using namespace pades_core;
using velmora_test::fixture;
using velmora_test::read_file;
using velmora_test::run_command;
using velmora_test::TempDir;

// With `kid_widget` the field and its widget are separate objects, otherwise one dictionary is
// both. The extra strings are raw PDF text, which is why callers begin them with a space, as in "
// /Ff 1".
std::string form(bool kid_widget, const std::string& field_extra = "",
                 const std::vector<std::string>& more = {}, const std::string& more_fields = "") {
  return velmora_test::signature_form(kid_widget, field_extra, more, more_fields);
}

// Leaves `box` unset because the place comes from the field's own widget; a test that wants the
// conflict sets it afterwards. B-B needs no time-stamp, so no TSA address is given.
SignConfig into(const std::string& field) {
  SignConfig s;
  s.pades_level = "B-B";
  s.existing_field = field;
  s.reason = "Saglasan";
  return s;
}

// The parameter is `kid_widget`: true puts the widget in the field's /Kids, false merges the two.
class EmptyField : public testing::TestWithParam<bool> {};

TEST_P(EmptyField, IsSignedWhereItsWidgetStands) {
  TempDir dir;
  const std::string input = dir.file("obrazac.pdf");
  velmora_test::write_file(input, form(GetParam()));
  const auto offered = empty_signature_fields(input);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].name, "Podnosilac");
  // Pages are counted from 0 here, so this is the first page.
  EXPECT_EQ(offered[0].page, 0);
  // The corners are in /Rect order, left, bottom, right, top: a box 200 wide and 60 high. The
  // signed widget must still have these numbers.
  EXPECT_EQ(offered[0].box, (PdfBox{300, 100, 500, 160}));

  // Read before signing, as the baseline for the checks that the input is untouched and the output
  // begins with it.
  const std::string before = read_file(input);
  const std::string output = dir.file("potpisan.pdf");
  sign_pdf(input, output, velmora_test::p12_rsa(), into("Podnosilac"));
  if (GetParam()) {
    // pdfsig (poppler 22.12) does not read the value of a signature field whose widget is a
    // kid: qpdf, OpenSSL and our verifier check that one.
    EXPECT_EQ(read_file(input), before);
    // Signing must append to the file: the first `before.size()` bytes of the output equal the
    // input, so whatever was there keeps its offsets.
    EXPECT_EQ(read_file(output).compare(0, before.size(), before), 0);
    velmora_test::expect_qpdf_clean(output);
    velmora_test::expect_cms_verifies(output, dir.path());
  } else {
    velmora_test::expect_signed_copy(before, input, output, 1, dir.path());
    const auto sig = run_command({"pdfsig", output});
    EXPECT_NE(sig.output.find("Field Name: Podnosilac"), std::string::npos) << sig.output;
  }

  VerifyOptions options;
  // With the system store off and the test root as the anchor, the outcome does not depend on the
  // certificates installed on the machine.
  options.system_trust = false;
  options.trust_files = {fixture("ROOT_CERT")};
  const auto records = verify_pdf(output, options);
  // Both asserts stop the test here, since the lines below dereference `records` and read its
  // first element.
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(records->front().field, "Podnosilac");
  EXPECT_TRUE(records->front().intact);
  EXPECT_TRUE(records->front().signature_valid);
  EXPECT_EQ(records->front().modification, "none");

  // The same field, now signed, with the stamp in its widget; no new field.
  QPDF q;
  q.processFile(output.c_str());
  auto fields = q.getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_EQ(fields.getArrayNItems(), 1);
  auto field = fields.getArrayItem(0);
  // The field must still be object 4, generation 0: it is updated under its own number, not
  // replaced by a new object that happens to have the same name.
  EXPECT_EQ(field.getObjGen(), QPDFObjGen(4, 0));
  EXPECT_TRUE(field.getKey("/V").isDictionary());
  // The value /V belongs to the field, but /AP and /Rect belong to the widget, so for a kid they
  // are looked up one level down.
  auto widget = GetParam() ? field.getKey("/Kids").getArrayItem(0) : field;
  EXPECT_TRUE(widget.getKey("/AP").getKey("/N").isStream());
  EXPECT_EQ(widget.getKey("/Rect").unparse(), "[ 300 100 500 160 ]");
  QPDFObjectHandle page = q.getAllPages().front();
  // A stamp placed as a second annotation would make this 2.
  EXPECT_EQ(page.getKey("/Annots").getArrayNItems(), 1);
  EXPECT_TRUE(empty_signature_fields(output).empty());
}

INSTANTIATE_TEST_SUITE_P(ExistingField, EmptyField, testing::Bool(),
                         [](const auto& info) { return info.param ? "kid_widget" : "merged"; });

// `name` becomes the end of the test's name, so it must be unique and use only letters, digits and
// underscores; `pdf` is the content of the whole input file.
struct Locked {
  const char* name;
  std::string pdf;
};

class LockedField : public testing::TestWithParam<Locked> {};

TEST_P(LockedField, IsRefusedWithoutOutput) {
  TempDir dir;
  const std::string input = dir.file("obrazac.pdf");
  velmora_test::write_file(input, GetParam().pdf);
  try {
    sign_pdf(input, dir.file("potpisan.pdf"), velmora_test::p12_rsa(), into("Podnosilac"));
    FAIL() << "signed a locked field";
  } catch (const PdfSigningError& e) {
    // Another exception type is not caught here and fails the test, so the kind of error is
    // checked along with its text.
    EXPECT_NE(std::string(e.what()).find("Polje potpisa „Podnosilac“ je zaključano"),
              std::string::npos)
        << e.what();
  }
  // The input must be the only file left, which rules out a partial output or a temporary file as
  // well.
  EXPECT_EQ(velmora_test::files_in(dir.path()), std::vector<std::string>{"obrazac.pdf"});
}

// An earlier signature "Odobrio" (object 7, its dictionary object 8) that locks the field.
std::string locked_by(const std::string& field_lock, const std::string& reference) {
  // `field_lock` goes into the field's dictionary and `reference` into that of the signature, so
  // each kind of lock can be tried alone. The signature is a dummy with a zero /ByteRange and one
  // byte of /Contents: the lock has to count without it being verifiable.
  return form(false, "",
              {"<< /FT /Sig /T (Odobrio) /V 8 0 R" + field_lock + " >>",
               "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange "
               "[0 0 0 0] /Contents <00>" +
                   reference + " >>"},
              " 7 0 R");
}

// /Ff 1 is the read-only flag. /Include locks the fields it lists and /All locks every field,
// while /Exclude locks all but those listed: excluding "Drugo" therefore still locks "Podnosilac".
INSTANTIATE_TEST_SUITE_P(
    ExistingField, LockedField,
    testing::Values(Locked{"read_only", form(false, " /Ff 1")},
                    Locked{"lock_include",
                           locked_by(" /Lock << /Action /Include /Fields [(Podnosilac)] >>", "")},
                    Locked{"lock_all", locked_by(" /Lock << /Action /All >>", "")},
                    Locked{
                        "fieldmdp_exclude_other",
                        locked_by("",
                                  " /Reference [<< /TransformMethod /FieldMDP /TransformParams << "
                                  "/Action /Exclude /Fields [(Drugo)] >> >>]")}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock that names other fields leaves this one free.
TEST(ExistingField, LockOnOtherFieldsDoesNotForbid) {
  TempDir dir;
  const std::string input = dir.file("obrazac.pdf");
  // Both kinds of lock are present, and each must spare the field in its own way: /Include lists
  // only "Drugo", and /Exclude lists "Podnosilac" itself as the exception.
  velmora_test::write_file(
      input, locked_by(" /Lock << /Action /Include /Fields [(Drugo)] >>",
                       " /Reference [<< /TransformMethod /FieldMDP /TransformParams << "
                       "/Action /Exclude /Fields [(Podnosilac)] >> >>]"));
  sign_pdf(input, dir.file("potpisan.pdf"), velmora_test::p12_rsa(), into("Podnosilac"));
  const auto sig = run_command({"pdfsig", dir.file("potpisan.pdf")});
  EXPECT_NE(sig.output.find("Field Name: Podnosilac"), std::string::npos) << sig.output;
}

TEST(ExistingField, BoxOrUnknownFieldIsAnError) {
  TempDir dir;
  const std::string input = dir.file("obrazac.pdf");
  velmora_test::write_file(input, form(false));
  SignConfig with_box = into("Podnosilac");
  // The field already has its rectangle, so a second one in the settings is a contradiction and is
  // reported as ConfigError; a name the document lacks is a PdfSigningError.
  with_box.box = PdfBox{10, 10, 100, 50};
  EXPECT_THROW(sign_pdf(input, dir.file("a.pdf"), velmora_test::p12_rsa(), with_box), ConfigError);
  try {
    sign_pdf(input, dir.file("b.pdf"), velmora_test::p12_rsa(), into("Nepostojece"));
    FAIL() << "signed a field the document does not have";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("nema polje potpisa „Nepostojece“"), std::string::npos)
        << e.what();
  }
  // Covers both attempts above: neither a.pdf nor b.pdf may exist.
  EXPECT_EQ(velmora_test::files_in(dir.path()), std::vector<std::string>{"obrazac.pdf"});
}

// velmora-sign: --field naming the empty field signs it; with --box it is refused.
TEST(ExistingField, CommandLineSignsTheNamedField) {
  TempDir dir;
  const std::string input = dir.file("obrazac.pdf");
  velmora_test::write_file(input, form(false));
  const std::string tool = velmora_test::bin_dir() + "/velmora-sign";
  // Handed to `env`, which sets the variable for the tool's process alone and leaves the test's
  // own environment as it was.
  const std::string pass = "VELMORA_P12_PASS=" + fixture("P12_ASCII_PASS");
  auto r = run_command({"env", pass, tool, "sign", input, dir.file("a.pdf"), "--p12",
                        fixture("P12_ASCII"), "--field", "Podnosilac"});
  // The checks that follow read a.pdf, so there is no point in going on without it.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  velmora_test::expect_pdfsig_valid(dir.file("a.pdf"), 1);
  EXPECT_NE(run_command({"pdfsig", dir.file("a.pdf")}).output.find("Field Name: Podnosilac"),
            std::string::npos);
  EXPECT_TRUE(empty_signature_fields(dir.file("a.pdf")).empty());

  // Starts again from the unsigned input and writes to a new name, because a.pdf exists by now and
  // could not show that the refused run wrote nothing.
  r = run_command({"env", pass, tool, "sign", input, dir.file("b.pdf"), "--p12",
                   fixture("P12_ASCII"), "--field", "Podnosilac", "--page", "1", "--box",
                   "10,10,100,50"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.output.find("ConfigError: Polje potpisa „Podnosilac“ već postoji"), std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.pdf")));
}

}  // namespace
