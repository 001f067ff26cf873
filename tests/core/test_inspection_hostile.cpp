// Signature inspection of hostile files: broken byte ranges, /Contents that is not CMS, bad
// time-stamp tokens, strange form trees, and a replay of damaged copies of every seed file.
// verify_pdf must read what it can and never fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/inspection_pdf_builder.h"
#include "engine/verify/signature_reader.h"
#include "pades_core/signature_info.h"
#include "support/fixture.h"

namespace {

using namespace inspection_test;
using pades_core::SignatureInfo;
using pades_core::verify_pdf;
using velmora_test::TempDir;

// Builds damaged or unusual PDFs in memory, writes them to a temporary directory and checks what
// verify_pdf reports for them. One table breaks a single aspect of an otherwise ordinary
// signature, another lists raw objects that form odd field trees, and a replay test damages the
// seed files byte by byte. The last two tests build documents with very many signature fields, to
// check that shared work is done once and that reading stops at a budget. Throughout, a result
// must be present even when it lists no signature, except in the replay, where a damaged file may
// also give none.
std::optional<std::vector<SignatureInfo>> verify_bytes(const std::string& bytes) {
  TempDir dir;
  velmora_test::write_file(dir.file("a.pdf"), bytes);
  return verify_pdf(dir.file("a.pdf"));
}

// The four numbers are two pairs of offset and length, not of start and end. For example, (0, 100,
// 200, 50) covers bytes 0 to 99 and 200 to 249, leaving the gap from 100 to 199 for /Contents.
std::string byte_range(size_t a, size_t b, size_t c, size_t d) {
  return "[" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
         std::to_string(d) + "]";
}

// One way to break a signature, with what must still be readable afterwards. When certificate_read
// is false, signer, serial and valid_from are all expected to be empty. In covers, std::nullopt
// means that coverage could not be judged at all, which is different from a definite false.
struct HostileCase {
  const char* name;
  std::function<void(SignatureSpec&)> change;
  bool certificate_read;
  // Whole coverage needs more than byte ranges: a signature that cannot be verified (no CMS,
  // no certificate) never covers the document.
  std::optional<bool> covers;
  // Defaults to false, so only the rows that add a time-stamp token have to name it.
  bool has_timestamp = false;
};

class HostileSignatures : public testing::TestWithParam<HostileCase> {};

// Whatever is broken, the parts that do not depend on it are still read.
TEST_P(HostileSignatures, AreReadAsFarAsPossible) {
  const HostileCase& c = GetParam();
  // Date and reason stand in the signature dictionary, outside the CMS, so they stay readable when
  // /Contents is ruined. The row's change runs after this line and works on a complete
  // specification.
  SignatureSpec spec = signature().with_entries("/M (D:20240305140709Z) /Reason (Ugovor)");
  c.change(spec);
  PdfBuilder pdf;
  pdf.add(spec);
  const auto result = verify_bytes(pdf.bytes());
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 1u);
  const SignatureInfo& info = result->front();
  EXPECT_EQ(info.field, "Potpis1");
  EXPECT_EQ(info.when, "05.03.2024. 14:07:09");
  EXPECT_EQ(info.reason, "Ugovor");
  EXPECT_EQ(info.subfilter, "ETSI.CAdES.detached");
  EXPECT_EQ(info.signer, c.certificate_read ? "Đorđe Šćepanović" : "");
  EXPECT_EQ(info.serial, c.certificate_read ? "AB" : "");
  EXPECT_EQ(info.valid_from, c.certificate_read ? "05.03.2024. 14:07:09" : "");
  EXPECT_EQ(info.covers_whole_doc, c.covers);
  EXPECT_EQ(info.has_timestamp, c.has_timestamp);
  // Stays empty even in rows where has_timestamp is true: a token is present there, but no time
  // can be read from it.
  EXPECT_EQ(info.ts_time, "");
  // Nothing broken ever passes.
  EXPECT_NE(info.indication, "TOTAL-PASSED") << info.sub_indication;
  // A failed signature still has to tell the user something, so the explanation may not be empty
  // in any row.
  EXPECT_FALSE(info.explanation.empty());
}

// Turns a function of the file's offsets into a change of the specification. The function is
// captured by copy because the returned lambda is kept in the table and runs long after this call
// has ended.
auto ranges(std::function<std::string(const Ranges&)> fn) {
  return [fn](SignatureSpec& s) { s.with_byte_range(fn); };
}
// Does the same for the CMS: the function receives the encoded bytes and returns those to embed in
// their place.
auto cms_bytes(std::function<std::string(std::string)> fn) {
  return [fn](SignatureSpec& s) { s.changing_cms(fn); };
}

INSTANTIATE_TEST_SUITE_P(
    Inspection, HostileSignatures,
    testing::Values(
        HostileCase{"ranges_past_the_end", ranges([](const Ranges& r) {
                      // file_end is passed where a length belongs. With contents_end at 9000 and
                      // file_end at 10000, the second piece would run to 19000.
                      return byte_range(0, r.contents_begin, r.contents_end, r.file_end);
                    }),
                    true, std::nullopt},
        HostileCase{"ranges_negative", ranges([](const Ranges& r) {
                      // Only the third number, the start of the second piece, is negative; the
                      // others are plausible.
                      return "[0 " + std::to_string(r.contents_begin) + " -" +
                             std::to_string(r.contents_end) + " 10]";
                    }),
                    true, std::nullopt},
        HostileCase{"ranges_overlapping", ranges([](const Ranges& r) {
                      // Both pieces include /Contents: the first runs up to its end and the second
                      // starts again at its beginning. The second still stops exactly at file_end,
                      // so a check of the upper bound alone would not notice.
                      return byte_range(0, r.contents_end, r.contents_begin,
                                        r.file_end - r.contents_begin);
                    }),
                    true, std::nullopt},
        HostileCase{"ranges_absurdly_large", ranges([](const Ranges&) {
                      // The large number is the greatest signed 64-bit value, so adding the length
                      // 1 to the second offset overflows unless the reader checks before it adds.
                      return std::string("[0 9223372036854775807 9223372036854775807 1]");
                    }),
                    true, std::nullopt},
        HostileCase{"ranges_end_before_the_revision", ranges([](const Ranges& r) {
                      // These ranges are well formed and lie inside the file, but the second piece
                      // stops 10 bytes after /Contents. Coverage can therefore be judged, and the
                      // answer is false instead of unknown.
                      return byte_range(0, r.contents_begin, r.contents_end, 10);
                    }),
                    true, false},
        HostileCase{"contents_literal_string",
                    [](SignatureSpec& s) { s.with_contents_token("(nije CMS)"); }, false, false},
        HostileCase{"contents_not_cms",
                    cms_bytes([](std::string) { return std::string("\x30\x03\x02\x01\x05"); }),
                    false, false},
        HostileCase{"contents_truncated_cms",
                    cms_bytes([](std::string der) { return der.substr(0, der.size() / 2); }), false,
                    false},
        HostileCase{"contents_certificate_instead_of_cms", cms_bytes([](std::string) {
                      // Valid DER of the wrong type. Given a null pointer, i2d_X509 allocates the
                      // buffer itself, so the bytes are copied into a string and the buffer is
                      // released with OPENSSL_free.
                      unsigned char* der = nullptr;
                      const int n = i2d_X509(pki().signer.cert.get(), &der);
                      std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
                      OPENSSL_free(der);
                      return out;
                    }),
                    false, false},
        HostileCase{"contents_empty", [](SignatureSpec& s) { s.with_contents_token("<>"); }, false,
                    false},
        HostileCase{"certificate_missing",
                    [](SignatureSpec& s) {
                      // The CMS is made by the signer but carries only the time-stamp authority's
                      // certificate. That certificate must not be reported as the signer's.
                      s.with_cms(CmsSpec(&pki().signer).with_certs({pki().tsa.cert.get()}));
                    },
                    false, false},
        HostileCase{"timestamp_token_garbage",
                    [](SignatureSpec& s) {
                      // Here the signer's own CMS is sound and only the token is unusable, so the
                      // certificate and the coverage are still expected.
                      s.with_cms(signer_cms().with_raw_token(std::string("\x30\x03\x02\x01\x05")));
                    },
                    true, true, true},
        HostileCase{"timestamp_token_without_tstinfo",
                    [](SignatureSpec& s) {
                      // This token is real CMS, made with the time-stamp authority's key, but its
                      // content is ordinary data without a time.
                      s.with_cms(
                          signer_cms().with_raw_token(make_cms("other data", CmsSpec(&pki().tsa))));
                    },
                    true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers qpdf itself cannot hold still leave a readable document.
TEST(Inspection, RangeBeyondSixtyFourBitsKeepsTheDocumentReadable) {
  PdfBuilder pdf;
  pdf.add(signature().with_byte_range(
      [](const Ranges&) { return std::string("[0 99999999999999999999999 10 10]"); }));
  // The result may be empty or hold the signature, since the test does not fix which. Any
  // signature listed must not claim coverage, and an unknown coverage counts as no claim.
  const auto result = verify_bytes(pdf.bytes());
  ASSERT_TRUE(result.has_value());
  for (const SignatureInfo& info : *result) EXPECT_FALSE(info.covers_whole_doc.value_or(false));
}

// A signature dictionary that the form tree reaches; its contents do not matter here.
const std::string kSigValue =
    "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 1 2 3]"
    "/Contents<3003020105>>>";
// An empty page tree is enough, because the rows exercise only the form.
const std::string kPages = "<</Type/Pages/Kids[]/Count 0>>";

struct FormCase {
  const char* name;
  std::vector<std::string> objects;  // from object 1, the catalog; object 2 is the page tree
  std::vector<std::string> fields;   // the signatures' names, in order
};

class FormTrees : public testing::TestWithParam<FormCase> {};

// An empty list of names still requires a result: a document without usable signature fields is
// readable, not an error.
TEST_P(FormTrees, ListTheSignedFields) {
  const auto result = verify_bytes(pdf_with_objects(GetParam().objects));
  ASSERT_TRUE(result.has_value());
  std::vector<std::string> names;
  for (const SignatureInfo& info : *result) names.push_back(info.field);
  EXPECT_EQ(names, GetParam().fields);
}

// Builds a chain of nested fields with one signed leaf. Node i is object i + 3 and its kid is i +
// 4; the leaf is object depth + 3 and its value depth + 4. With depth 10, n0 is object 3, n9 is
// 12, the leaf is 13 and the signature 14. Only the nodes carry /FT, so the leaf has to inherit
// its type.
std::vector<std::string> deep_chain(int depth) {
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>",
                                      kPages};
  for (int i = 0; i < depth; ++i)
    objects.push_back("<</FT/Sig/T(n" + std::to_string(i) + ")/Kids[" + std::to_string(i + 4) +
                      " 0 R]>>");
  objects.push_back("<</T(leaf)/V " + std::to_string(depth + 4) + " 0 R>>");
  objects.push_back(kSigValue);
  return objects;
}

// Names are joined with dots from the root down. In kids_cycle, b lists both its parent and itself
// as kids, yet a.b must appear just once. The widget kid repeats its parent's /V without a name of
// its own and must not count as a second field. A chain of 3000 levels yields no field, so the
// walk has to give up at some depth instead of following it to the leaf.
INSTANTIATE_TEST_SUITE_P(
    Inspection, FormTrees,
    testing::Values(
        FormCase{"no_form", {"<</Type/Catalog/Pages 2 0 R>>", kPages}, {}},
        FormCase{"fields_not_an_array",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields 7>>>>", kPages},
                 {}},
        FormCase{"value_not_a_dictionary",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>", kPages,
                  "<</FT/Sig/T(a)/V(tekst)>>"},
                 {}},
        FormCase{"text_field_with_dictionary_value",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>", kPages,
                  "<</FT/Tx/T(a)/V 4 0 R>>", kSigValue},
                 {}},
        FormCase{"missing_object_skipped",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[99 0 R 3 0 R]>>>>", kPages,
                  "<</FT/Sig/T(b)/V 4 0 R>>", kSigValue},
                 {"b"}},
        FormCase{"kids_cycle",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>", kPages,
                  "<</FT/Sig/T(a)/Kids[4 0 R]>>", "<</T(b)/V 5 0 R/Kids[3 0 R 4 0 R]>>", kSigValue},
                 {"a.b"}},
        FormCase{"same_field_twice",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R 3 0 R]>>>>", kPages,
                  "<</FT/Sig/T(a)/V 4 0 R>>", kSigValue},
                 {"a"}},
        FormCase{"widget_kids_belong_to_their_field",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>", kPages,
                  "<</FT/Sig/T(a)/V 4 0 R/Kids[5 0 R]>>", kSigValue,
                  "<</Type/Annot/Subtype/Widget/Parent 3 0 R/V 4 0 R>>"},
                 {"a"}},
        FormCase{"unicode_name",
                 {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[3 0 R]>>>>", kPages,
                  "<</FT/Sig/T<FEFF01600069006600720061010D>/V 4 0 R>>", kSigValue},
                 {"Šifrač"}},
        FormCase{"nested_within_limit", deep_chain(10), {"n0.n1.n2.n3.n4.n5.n6.n7.n8.n9.leaf"}},
        FormCase{"nested_beyond_limit", deep_chain(3000), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every date is "" or in the display format; serials are upper-case hexadecimal.
void expect_well_formed(const SignatureInfo& info, const std::string& where) {
  // The whole group is optional, which lets the empty string match. Both expressions are static
  // because this function runs for each record of a long replay, and compiling them every time
  // would be slow.
  static const std::regex date(R"(^(\d\d\.\d\d\.\d{4}\. \d\d:\d\d:\d\d)?$)");
  static const std::regex hex("^-?[0-9A-F]*$");
  for (const std::string* value : {&info.when, &info.valid_from, &info.valid_to, &info.ts_time})
    EXPECT_TRUE(std::regex_match(*value, date)) << where << ": " << *value;
  EXPECT_TRUE(std::regex_match(info.serial, hex)) << where << ": " << info.serial;
  // The rule holds in one direction only: a time needs a time-stamp, but a time-stamp may lack a
  // readable time, as the broken token rows show.
  if (!info.ts_time.empty()) {
    EXPECT_TRUE(info.has_timestamp) << where;
  }
}

// Seeds: every PDF under tests/data, the signed ones of tests/data/signed included.
std::vector<std::pair<std::string, std::string>> seeds() {
  // Pairs of path and content. The path is kept so that a failure message can name the seed.
  std::vector<std::pair<std::string, std::string>> out;
  const std::filesystem::path data = velmora_test::data_file("");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf")
      out.emplace_back(entry.path().string(), velmora_test::read_file(entry.path().string()));
  }
  return out;
}

// Damaged copies: cut at many lengths, and single bytes overwritten all over the file.
TEST(Inspection, DamagedCopiesOfEverySeedNeverFail) {
  size_t replayed = 0;
  TempDir dir;
  const std::string path = dir.file("damaged.pdf");
  auto replay = [&](const std::string& bytes, const std::string& where) {
    velmora_test::write_file(path, bytes);
    std::optional<std::vector<SignatureInfo>> result;
    // A damaged file may give no result at all, which is accepted; an exception is not. Whatever
    // records do come back must be well formed.
    EXPECT_NO_THROW(result = verify_pdf(path)) << where;
    if (result)
      for (const SignatureInfo& info : *result) expect_well_formed(info, where);
    ++replayed;
  };
  auto overwrite = [&](const std::string& bytes, const std::string& name, size_t at,
                       std::initializer_list<char> values) {
    for (char c : values) {
      // A fresh copy for each value keeps the damage to one byte, so failures do not depend on
      // earlier overwrites.
      std::string copy = bytes;
      copy[at] = c;
      replay(copy, name + " byte " + std::to_string(at) + "=" + std::to_string(c));
    }
  };
  size_t signed_seeds = 0;
  for (const auto& [name, bytes] : seeds()) {
    if (bytes.find("/ByteRange") != std::string::npos) ++signed_seeds;
    replay(bytes, name);
    const size_t size = bytes.size();
    // Cuts at 1/21 to 20/21 of the file: a seed of 2100 bytes is cut at 100, 200 and so on up to
    // 2000.
    for (size_t i = 1; i <= 20; ++i) replay(bytes.substr(0, size * i / 21), name + " cut");
    // Thirty evenly spaced positions with three values each give 90 copies. With the 20 cuts and
    // the undamaged file, each seed is replayed at least 111 times.
    for (size_t i = 0; i < 30; ++i) overwrite(bytes, name, size * i / 30, {'0', '<', '\xFF'});
    // Every byte of each byte range array, where the offsets live.
    for (size_t at = bytes.find("/ByteRange"); at != std::string::npos;
         at = bytes.find("/ByteRange", at + 1)) {
      // Starts after the 10 characters of the key and covers the next 40 bytes at most, stopping
      // at the end of a short file. A digit or a minus sign can leave the array readable while
      // changing its offsets.
      for (size_t i = at + 10; i < std::min(size, at + 50); ++i)
        overwrite(bytes, name, i, {'9', '-'});
    }
  }
  // Without these two checks the test would pass silently if the seed directory were empty or held
  // no signed files.
  EXPECT_GT(replayed, 1000u);
  EXPECT_GE(signed_seeds, 3u) << "tests/data/signed is missing";
}

}  // namespace

// Thousands of fields sharing one signature dictionary: one signature, not thousands of
// signers, listed under the first field (read and verified once).
TEST(Inspection, FieldsSharingOneSignatureAreOneSignature) {
  PdfBuilder pdf;
  pdf.add(signature());  // dictionary 5 0 R, field 6 0 R
  constexpr int kFields = 5000;
  std::vector<std::pair<int, std::string>> objects;
  std::string refs = "6 0 R";
  int number = pdf.next_object();
  for (int i = 0; i < kFields; ++i) {
    objects.push_back({number, "<</FT/Sig/T(k" + std::to_string(i) + ")/V 5 0 R>>"});
    refs += " " + std::to_string(number++) + " 0 R";
  }
  // Writing object 1 again in the update replaces the catalog, so the form now lists the original
  // field first and the 5000 added ones after it.
  objects.push_back(
      {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[" + refs + "]/SigFlags 3>>>>"});
  pdf.add_update(objects);

  const auto result = verify_bytes(pdf.bytes());
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 1u);
  const SignatureInfo& only = result->front();
  EXPECT_EQ(only.field, "Potpis1");
  EXPECT_TRUE(only.intact);
  EXPECT_TRUE(only.signature_valid);
  // The later update adds only fields and a new catalog, which must not count against the
  // signature.
  EXPECT_EQ(only.modification, "allowed");
}

// Distinct signature dictionaries over nearly the whole file: those over the same bytes are
// hashed once, and once the document's reading budget is used up the rest are INDETERMINATE
// without being read.
TEST(Inspection, DistinctSignaturesOverTheWholeFileShareOneReadingBudget) {
  PdfBuilder pdf;
  pdf.add(signature());                        // dictionary 5 0 R, field 6 0 R
  constexpr std::uint64_t kSigned = 4u << 20;  // each dictionary's ranges end here
  constexpr int kSame = 300, kDistinct = 120;
  std::vector<std::pair<int, std::string>> objects;
  int number = pdf.next_object();
  // Padding of kSigned bytes makes the file longer than the point where the ranges end, so every
  // dictionary's ranges lie inside it.
  objects.push_back({number++, "<</Length " + std::to_string(kSigned) + ">>\nstream\n" +
                                   std::string(kSigned, 'x') + "\nendstream"});
  std::string refs = "6 0 R";
  // Each call adds a dictionary and its field. The ranges leave out the single byte at 1 + gap and
  // end at kSigned: gap 0 gives [0 1 2 4194302] and gap 3 gives [0 4 5 4194299]. The total is
  // kSigned - 1 bytes for any gap, but a different gap selects different bytes and so needs a
  // digest of its own.
  auto add_signature = [&](int gap) {
    const std::string ranges = "[0 " + std::to_string(1 + gap) + " " + std::to_string(2 + gap) +
                               " " + std::to_string(kSigned - 2 - gap) + "]";
    objects.push_back({number,
                       "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/ETSI.CAdES.detached"
                       "/Contents<00>/ByteRange" +
                           ranges + ">>"});
    objects.push_back({number + 1, "<</FT/Sig/T(s" + std::to_string(number) + ")/V " +
                                       std::to_string(number) + " 0 R>>"});
    refs += " " + std::to_string(number + 1) + " 0 R";
    number += 2;
  };
  for (int i = 0; i < kSame; ++i) add_signature(0);       // the same bytes each time
  for (int i = 1; i <= kDistinct; ++i) add_signature(i);  // other bytes each time
  objects.push_back(
      {1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[" + refs + "]/SigFlags 3>>>>"});
  pdf.add_update(objects);
  const std::string bytes = pdf.bytes();
  ASSERT_GT(bytes.size(), kSigned);

  const auto result = verify_bytes(bytes);
  ASSERT_TRUE(result.has_value());
  // One ordinary signature, 300 over the same bytes and 120 over distinct ones make 421, in the
  // order of /Fields. Index 0 is the first, 1 to 300 the group, and 301 to 420 the distinct ones.
  ASSERT_EQ(result->size(), static_cast<size_t>(1 + kSame + kDistinct));
  EXPECT_TRUE(result->front().intact);
  auto over_budget = [](const SignatureInfo& info) {
    return info.indication == "INDETERMINATE" && info.sub_indication == "GENERIC";
  };
  // Read: unreadable /Contents, so FORMAT_FAILURE; the same bytes cost one digest.
  for (int i = 1; i <= kSame; ++i) {
    EXPECT_FALSE(over_budget((*result)[i])) << i;
    EXPECT_EQ((*result)[i].sub_indication, "FORMAT_FAILURE") << i;
  }
  int hashed = 0;
  for (int i = kSame + 1; i < 1 + kSame + kDistinct; ++i) {
    const SignatureInfo& info = (*result)[i];
    // At index 301 the expected count is 301 - 300 - 1 = 0, and it grows by one with each
    // signature read. Once one has been skipped the count falls behind the index, so a later one
    // that was read fails here.
    if (!over_budget(info)) {
      // Read in order until the budget ends, none after.
      EXPECT_EQ(hashed, i - kSame - 1) << "a signature was read after the budget ended";
      ++hashed;
      continue;
    }
    EXPECT_FALSE(info.intact);
    EXPECT_NE(info.covers_whole_doc, std::optional<bool>(true));
    EXPECT_NE(info.explanation.find("nije provjeren"), std::string::npos) << info.explanation;
  }
  // Each distinct dictionary costs kSigned - 1 bytes; the same-bytes group cost one of those.
  const std::uint64_t budget =
      std::max(pades_core::engine::kReadBudgetFloor,
               pades_core::engine::kReadBudgetFactor * static_cast<std::uint64_t>(bytes.size()));
  // The division rounds down to whole digests. If 10 fit, the group uses one, so at most 9
  // distinct signatures can be read; the lower bound of 8 leaves room for one more digest's worth
  // of other reading.
  const int fits = static_cast<int>(budget / (kSigned - 1));
  EXPECT_LE(hashed, fits - 1);
  EXPECT_GE(hashed, fits - 2);
  // Proves that the budget really ran out, since otherwise the checks on unread signatures would
  // not have run.
  EXPECT_LT(hashed, kDistinct);
}
