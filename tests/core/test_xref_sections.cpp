// The strict reader's own reading of the cross-reference sections against qpdf's table of the
// same file: every object stored at an offset, with its offset, and the highest object number
// in use must be exactly what qpdf has, over every test PDF and files made here (object
// streams, tables, incremental updates of both kinds, freed and reused objects). Sections that
// are not plain (a loop, widths or counts out of bounds, damaged data) give no reading, and
// strict opening then works from qpdf's table as before.
#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <regex>

#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/xref_sections.h"
#include "pades_core/errors.h"
#include "pades_core/pades_core.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/raw_pdf.h"
#include "support/signed_in_turn.h"

namespace {

using namespace pades_core;
using velmora_test::read_file;
using velmora_test::run_command;
using velmora_test::TempDir;
using velmora_test::write_file;

// qpdf's strict reading of `path`; null when qpdf cannot read it so (or needs a password).
std::unique_ptr<QPDF> strict_qpdf(const std::string& path) {
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(false);
  try {
    q->processFile(path.c_str());
  } catch (const std::exception&) {
    return nullptr;
  }
  return q;
}

std::optional<engine::XrefSections> own_reading(QPDF& q, const std::string& path) {
  engine::FilePtr file(engine::open_file(path, "rb"));
  EXPECT_TRUE(file) << path;
  if (!file) return std::nullopt;
  return engine::read_xref_sections(q, path, file.get(), engine::file_size_of(file.get()));
}

// What qpdf's table says: objects at an offset by object number, and the highest object.
engine::XrefSections from_qpdf(QPDF& q) {
  engine::XrefSections out;
  const auto table = q.getXRefTable();
  for (const auto& [og, entry] : table)
    if (entry.getType() == 1)
      out.at_offsets.emplace_back(static_cast<unsigned long long>(entry.getOffset()), og);
  if (!table.empty()) out.highest_object = table.rbegin()->first.getObj();
  return out;
}

// The own reading equals qpdf's table; `must_read`: the reading must not give up.
void expect_same_as_qpdf(const std::string& path, bool must_read) {
  SCOPED_TRACE(path);
  auto q = strict_qpdf(path);
  if (!q) {
    EXPECT_FALSE(must_read) << "qpdf cannot read the file";
    return;
  }
  auto own = own_reading(*q, path);
  if (q->numWarnings() != 0) {
    EXPECT_FALSE(own.has_value());
    EXPECT_FALSE(must_read) << "qpdf warned";
    return;
  }
  ASSERT_TRUE(own.has_value() || !must_read) << "the own reading gave up";
  if (!own) return;
  auto expected = from_qpdf(*q);
  std::sort(expected.at_offsets.begin(), expected.at_offsets.end());
  std::sort(own->at_offsets.begin(), own->at_offsets.end());
  EXPECT_EQ(own->at_offsets, expected.at_offsets);
  EXPECT_EQ(own->highest_object, expected.highest_object);
  EXPECT_FALSE(own->at_offsets.empty());
}

// `input` made by qpdf with `args` (its exit code 3 means warnings only).
std::string qpdf_made(const TempDir& dir, const std::string& input, const std::string& name,
                      std::vector<std::string> args) {
  const std::string out = dir.file(name);
  std::vector<std::string> argv = {"qpdf"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(input);
  argv.push_back(out);
  const auto r = run_command(argv);
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.output;
  return out;
}

// An object of an update: written at its place, or freed when `body` is empty.
struct Obj {
  int num;
  int gen;
  std::string body;
};

// The last startxref's offset.
size_t last_startxref(const std::string& pdf) {
  const size_t at = pdf.rfind("startxref");
  return std::stoul(pdf.substr(at + 9, 24));
}

// `pdf` with an update appended whose section is a classic table, one subsection per object,
// the entries ending in each of the line ends the format allows.
std::string with_table_update(std::string pdf, const std::vector<Obj>& objs, int size,
                              const std::string& root) {
  const size_t prev = last_startxref(pdf);
  if (pdf.back() != '\n') pdf += '\n';
  std::string table = "xref\n";
  const char* ends[] = {" \n", "\r\n", " \r"};
  int n = 0;
  for (const Obj& o : objs) {
    char entry[32];
    if (o.body.empty()) {
      std::snprintf(entry, sizeof entry, "%010d %05d f%s", 0, o.gen, ends[n++ % 3]);
    } else {
      std::snprintf(entry, sizeof entry, "%010zu %05d n%s", pdf.size(), o.gen, ends[n++ % 3]);
      pdf += std::to_string(o.num) + " " + std::to_string(o.gen) + " obj\n" + o.body + "\nendobj\n";
    }
    table += std::to_string(o.num) + " 1\n" + entry;
  }
  const size_t xref = pdf.size();
  return pdf + table + "trailer\n<< /Size " + std::to_string(size) + " /Root " + root + " /Prev " +
         std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

struct Shape {
  int size;
  std::string root;
};
Shape shape_of(const std::string& path) {
  auto q = strict_qpdf(path);
  EXPECT_TRUE(q);
  if (!q) return {1, "1 0 R"};
  return {static_cast<int>(q->getTrailer().getKey("/Size").getIntValue()),
          q->getTrailer().getKey("/Root").unparse()};
}

// `objects` (numbered from 1, object 1 the catalog) behind a cross-reference stream of
// /W [1 4 2] compressed without a predictor, as some writers make it: qpdf's decoder then hands
// the data over in chunks that cut entries in two.
std::string with_plain_flate_xref(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::string entries(7, '\0');
  entries[5] = entries[6] = '\xff';
  auto entry = [&](size_t offset) {
    entries += '\x01';
    for (int b = 3; b >= 0; --b) entries += static_cast<char>((offset >> (8 * b)) & 0xff);
    entries += std::string(2, '\0');
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    entry(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  entry(xref);
  std::string data;
  Pl_String compressed("compressed", nullptr, data);
  Pl_Flate deflate("deflate", &compressed, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(entries.data()), entries.size());
  deflate.finish();
  const std::string size = std::to_string(objects.size() + 2);
  return out + std::to_string(objects.size() + 1) + " 0 obj\n<< /Type /XRef /Size " + size +
         " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}

// A document of `count` small objects besides its page: qpdf's object streams of it have a
// cross-reference stream whose decoded data spans many chunks of qpdf's decoder.
std::string many_objects(const TempDir& dir, int count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
  std::string all = "[";
  for (int i = 0; i < count; ++i) all += std::to_string(5 + i) + " 0 R ";
  objects.push_back(all + "]");
  for (int i = 0; i < count; ++i) objects.push_back("<< /N " + std::to_string(i) + " >>");
  const std::string path = dir.file("many-plain.pdf");
  write_file(path, velmora_test::pdf_with_objects(objects));
  write_file(dir.file("many-flate.pdf"), with_plain_flate_xref(objects));
  return qpdf_made(dir, path, "many.pdf", {"--object-streams=generate"});
}

class XrefSections : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string classic = velmora_test::data_file("classic.pdf");
    const std::string stream = velmora_test::data_file("xref_stream.pdf");
    made_ = new std::vector<std::string>{
        qpdf_made(*dir_, classic, "objstm.pdf", {"--object-streams=generate"}),
        qpdf_made(*dir_, classic, "compressed.pdf",
                  {"--compress-streams=y", "--object-streams=generate"}),
        qpdf_made(*dir_, stream, "tables.pdf", {"--object-streams=disable"}),
        qpdf_made(*dir_, classic, "preserve.pdf", {"--object-streams=preserve"}),
        qpdf_made(*dir_, classic, "linearized.pdf", {"--linearize"}),
        qpdf_made(*dir_, stream, "linearized-objstm.pdf",
                  {"--linearize", "--object-streams=generate"}),
    };
    made_->push_back(many_objects(*dir_, 30000));
    made_->push_back(dir_->file("many-flate.pdf"));
    made_->push_back(dir_->file("many-plain.pdf"));
    made_->push_back(velmora_test::signed_in_turn(
        *dir_, classic, "classic", {velmora_test::p12_rsa(), velmora_test::p12_rsa()}));
    made_->push_back(velmora_test::signed_in_turn(
        *dir_, made_->front(), "objstm", {velmora_test::p12_rsa(), velmora_test::p12_rsa()}));
  }
  static void TearDownTestSuite() {
    delete made_;
    delete dir_;
    made_ = nullptr;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static std::vector<std::string>* made_;
};
TempDir* XrefSections::dir_ = nullptr;
std::vector<std::string>* XrefSections::made_ = nullptr;

TEST_F(XrefSections, EveryTestPdfReadsAsQpdfReadsIt) {
  size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(
           std::filesystem::path(velmora_test::data_file("classic.pdf")).parent_path())) {
    if (item.path().extension() != ".pdf") continue;
    const std::string name = item.path().filename().string();
    // A hybrid file's /XRefStm is left to qpdf; strict reading refuses such files anyway.
    expect_same_as_qpdf(item.path().string(),
                        name == "classic.pdf" || name == "signed.pdf" || name == "xref_stream.pdf");
    ++files;
  }
  EXPECT_GE(files, 10u);
}

TEST_F(XrefSections, MadeFilesReadAsQpdfReadsThem) {
  for (const std::string& path : *made_) expect_same_as_qpdf(path, true);
}

// Updates with table sections after a file of cross-reference streams: new objects, an object
// freed (its older entry hidden), one rewritten; each step is read as qpdf reads it.
TEST_F(XrefSections, TableUpdatesOverStreamsReadAsQpdfReadsThem) {
  const std::string base = made_->front();
  const Shape shape = shape_of(base);
  const int a = shape.size, b = shape.size + 1;
  std::string pdf = with_table_update(
      read_file(base), {{a, 0, "<< /Note (first) >>"}, {b, 0, "[1 2 3]"}}, b + 1, shape.root);
  const std::string one = dir_->file("mixed-1.pdf");
  write_file(one, pdf);
  expect_same_as_qpdf(one, true);

  pdf = with_table_update(pdf, {{b, 1, ""}, {a, 0, "<< /Note (second) >>"}}, b + 1, shape.root);
  const std::string two = dir_->file("mixed-2.pdf");
  write_file(two, pdf);
  expect_same_as_qpdf(two, true);
  auto q = strict_qpdf(two);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->getXRefTable().count(QPDFObjGen(b, 0)), 0u) << "the freed object stays hidden";

  // The freed number used again under the next generation.
  pdf = with_table_update(pdf, {{b, 1, "(again)"}}, b + 1, shape.root);
  const std::string three = dir_->file("mixed-3.pdf");
  write_file(three, pdf);
  expect_same_as_qpdf(three, false);
}

// Strict opening gives the same next object number and accepts the same files as from qpdf's
// table.
TEST_F(XrefSections, StrictOpeningFindsTheNextObjectNumber) {
  for (const std::string& path : *made_) {
    SCOPED_TRACE(path);
    auto q = strict_qpdf(path);
    ASSERT_TRUE(q);
    const auto table = q->getXRefTable();
    const long long size = q->getTrailer().getKey("/Size").getIntValue();
    const long long expected = std::max<long long>(table.rbegin()->first.getObj() + 1, size);
    engine::FilePtr file(engine::open_file(path, "rb"));
    ASSERT_TRUE(file);
    auto doc = engine::PdfDocument::open(path, file.get(), engine::ParseMode::Strict);
    EXPECT_EQ(doc->next_object_number(), expected);
  }
}

// `pdf` with `from` (after `at`) replaced by `to` of the same length.
std::string replaced(std::string pdf, size_t at, const std::string& from, const std::string& to) {
  EXPECT_EQ(from.size(), to.size()) << from << " " << to;
  at = pdf.find(from, at);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) pdf.replace(at, from.size(), to);
  return pdf;
}

// Each file of `cases` (hostile bytes under the newest section that `q` read) gives no own
// reading, and strict opening refuses it as qpdf does.
void expect_no_reading(QPDF& q, const TempDir& dir,
                       const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name + ".pdf");
    write_file(path, bytes);
    EXPECT_FALSE(own_reading(q, path).has_value());
    // Strict opening goes on as with qpdf's table alone: qpdf refuses these files.
    engine::FilePtr file(engine::open_file(path, "rb"));
    ASSERT_TRUE(file);
    EXPECT_THROW(engine::PdfDocument::open(path, file.get(), engine::ParseMode::Strict),
                 PdfStrictReadError);
  }
}

// `file` with a sound table update appended (written into `dir` as sound.pdf), read by a strict
// QPDF without warnings and by the own reading: what a case then breaks is all that differs.
struct Sound {
  std::string base, bytes;
  std::unique_ptr<QPDF> q;
};
Sound sound_update(const std::string& file, const TempDir& dir) {
  Sound out;
  out.base = read_file(file);
  const Shape shape = shape_of(file);
  out.bytes =
      with_table_update(out.base, {{shape.size, 0, "<< /Note (x) >>"}}, shape.size + 1, shape.root);
  write_file(dir.file("sound.pdf"), out.bytes);
  out.q = strict_qpdf(dir.file("sound.pdf"));
  if (!out.q || out.q->numWarnings() != 0 || !own_reading(*out.q, dir.file("sound.pdf")))
    out.q.reset();
  return out;
}

// Hostile sections give no reading and never crash. The hostile section is the older one
// (a cross-reference stream, predictor 12) under a sound table update, and the QPDF handed in
// read the sound file: the reader alone has to notice what is wrong in the bytes.
TEST_F(XrefSections, HostileSectionsGiveNoReading) {
  TempDir dir;
  const Sound made = sound_update(made_->front(), dir);
  ASSERT_TRUE(made.q);
  const std::string& base = made.base;
  const std::string& sound = made.bytes;
  QPDF& q = *made.q;

  const size_t xref = last_startxref(base);
  const size_t data = sound.find("stream", xref) + 7;
  const std::string dict = sound.substr(xref, data - xref);
  std::smatch w, size, length;
  ASSERT_TRUE(std::regex_search(dict, w, std::regex(R"(/W \[ ?\d+ \d+ \d+ ?\])")));
  ASSERT_TRUE(std::regex_search(dict, size, std::regex(R"(/Size \d+)")));
  ASSERT_TRUE(std::regex_search(dict, length, std::regex(R"(/Length \d+)")));
  ASSERT_EQ(dict.find("/Index"), std::string::npos);
  const std::string w9 = std::regex_replace(w.str(), std::regex(R"(\[( ?)\d+ \d+)"), "[$011 9");
  const std::string big_size = "/Size " + std::string(size.str().size() - 6, '9');
  const std::string short_length = "/Length " + std::string(length.str().size() - 8, '1');
  std::string damaged = sound;
  for (size_t i = 0; i < 8; ++i) damaged[data + 4 + i] = static_cast<char>(0xA5);
  // The newest trailer's /Prev pointing at its own section.
  std::string looped = sound;
  const size_t prev = looped.rfind("/Prev ");
  looped.insert(prev, "/Prev " + std::to_string(last_startxref(sound)) + " /Old ");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"width-9", replaced(sound, xref, w.str(), w9)},
      {"index-beyond-data", replaced(sound, xref, size.str(), big_size)},
      {"truncated-stream", replaced(sound, xref, length.str(), short_length)},
      {"damaged-data", damaged},
      {"prev-loop", looped},
  };
  expect_no_reading(q, dir, cases);
}

// The same for an older table section under a sound update.
TEST_F(XrefSections, HostileTablesGiveNoReading) {
  TempDir dir;
  const Sound made = sound_update(velmora_test::data_file("classic.pdf"), dir);
  ASSERT_TRUE(made.q);
  const std::string& base = made.base;
  const std::string& sound = made.bytes;
  QPDF& q = *made.q;
  const size_t xref = last_startxref(base);
  const size_t entry = sound.find(" 00000 n", xref);
  ASSERT_NE(entry, std::string::npos);
  std::string shifted = sound;  // "0000000009  0000 n": an entry qpdf only warns about
  shifted.replace(entry - 10, 17, "0" + sound.substr(entry - 9, 9) + "  0000");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"entry-type", replaced(sound, entry, " 00000 n", " 00000 x")},
      {"entry-spacing", shifted},
      {"no-trailer", replaced(sound, xref, "trailer", "trailex")},
      {"count-short", replaced(sound, xref, "xref\n0 9", "xref\n0 8")},
  };
  expect_no_reading(q, dir, cases);
}

}  // namespace
