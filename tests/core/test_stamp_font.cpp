// Where the stamp font is looked for, and the stamp style built with or without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/stamp/embedded_font.h"
#include "pades_core/pades_core.h"
#include "src/stamp.h"
#include "support/fixture.h"
#include "support/test_certs.h"

namespace fs = std::filesystem;
using pades_core::SignConfig;

namespace {

// Pins the search order of the stamp font and what the stamp style holds when a font loads or
// fails to. The search is tested in three layers: _font_candidates builds the list,
// _first_existing_font picks the first path that exists, and _resolve_font answers for a
// configured path. The style tests then hand a path to _build_stamp_style and look at its text box
// and text. Environment and working directory belong to the whole process, so the scoped helpers
// put them back at the end of a test.
const std::string kSep(1, static_cast<char>(fs::path::preferred_separator));
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, since the pointer from getenv may not survive a
  // change to the environment. A null value unsets the variable; saved_ stays empty if there was
  // none, so the destructor can tell unset from set to nothing.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> saved_;
};

class ScopedCwd {
 public:
  // saved_ is filled before the body changes folder, so the destructor has the earlier folder to
  // return to.
  explicit ScopedCwd(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Makes missing parent folders first, so a test can name a deep path straight away. One byte is
// enough for an existence check but is no loadable font.
void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  velmora_test::write_file(path, "x");
}

TEST(FontCandidates, SevenInOrderWithWindirSet) {
  // WINDIR's value comes in as an argument, so the list is checked without touching the
  // environment.
  const auto c = pades_core::_font_candidates("/mine/font.ttf", "/res", "/win");
  const std::vector<std::string> expected{
      "/mine/font.ttf",
      "/res/SourceSans3-Regular.ttf",
      "/res/fonts/SourceSans3-Regular.ttf",
      "/win" + kSep + "Fonts" + kSep + "arial.ttf",
      "/win" + kSep + "Fonts" + kSep + "segoeui.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/Library/Fonts/Arial.ttf",
  };
  EXPECT_EQ(c, expected);
}

TEST(FontCandidates, WindowsFolderDefaultsWhenWindirUnsetOrEmpty) {
  // Null is what getenv gives for an unset variable. The cast gives both list elements the type
  // const char*, without which the braced list would not compile.
  for (const char* windir : {static_cast<const char*>(nullptr), ""}) {
    const auto c = pades_core::_font_candidates("", "/res", windir);
    // ASSERT stops the test on a short list, so the indexes below stay in range.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0], "");
    EXPECT_EQ(c[3], "C:\\Windows" + kSep + "Fonts" + kSep + "arial.ttf");
    EXPECT_EQ(c[4], "C:\\Windows" + kSep + "Fonts" + kSep + "segoeui.ttf");
  }
}

// The Windows candidates are real paths that are checked for existence: a temporary folder
// stands for WINDIR, and "C:\Windows" is a relative folder name on this system.
TEST(FirstExistingFont, WindowsFontsUnderWindir) {
  velmora_test::TempDir dir;
  const std::string windir = dir.file("Windows");
  // Files are added from the lowest rank to the highest, so each new one must take over from the
  // one before.
  touch(windir + "/Fonts/segoeui.ttf");
  auto candidates = pades_core::_font_candidates("", dir.file("nores"), windir.c_str());
  candidates.resize(5);  // without the system fonts of this machine
  EXPECT_EQ(pades_core::_first_existing_font(candidates), windir + "/Fonts/segoeui.ttf");
  touch(windir + "/Fonts/arial.ttf");
  EXPECT_EQ(pades_core::_first_existing_font(candidates), windir + "/Fonts/arial.ttf");
  touch(dir.file("nores/fonts/SourceSans3-Regular.ttf"));
  EXPECT_EQ(pades_core::_first_existing_font(candidates),
            dir.file("nores/fonts/SourceSans3-Regular.ttf"));
  touch(dir.file("nores/SourceSans3-Regular.ttf"));
  EXPECT_EQ(pades_core::_first_existing_font(candidates),
            dir.file("nores/SourceSans3-Regular.ttf"));
}

TEST(FirstExistingFont, DefaultWindowsFolderWhenWindirUnset) {
  velmora_test::TempDir dir;
  // Declared after dir, so it is destroyed first and the process has left the folder when dir's
  // own destructor runs.
  ScopedCwd cwd(dir.path());
  // The backslash is an ordinary character in a file name here, so "C:\Windows" is one folder
  // level, not two.
  touch(dir.path() + "/C:\\Windows/Fonts/arial.ttf");
  auto candidates = pades_core::_font_candidates("", dir.file("nores"), nullptr);
  candidates.resize(5);
  EXPECT_EQ(pades_core::_first_existing_font(candidates), "C:\\Windows/Fonts/arial.ttf");
}

TEST(FirstExistingFont, NoneFoundGivesEmpty) {
  velmora_test::TempDir dir;
  auto candidates = pades_core::_font_candidates(dir.file("a.ttf"), dir.file("r"), "/nowin");
  // Keeps indexes 0 to 4. Without the cut, a machine with DejaVu installed would give that path
  // instead of the empty string.
  candidates.resize(5);
  EXPECT_EQ(pades_core::_first_existing_font(candidates), "");
}

TEST(FirstExistingFont, SystemFontsAreLastResorts) {
  ASSERT_TRUE(fs::exists(kDejaVu)) << "fonts-dejavu-core is missing: run scripts/install-deps.sh";
  velmora_test::TempDir dir;
  // The list is left whole: indexes 0 to 4 do not exist, so the search reaches DejaVu at index 5.
  EXPECT_EQ(pades_core::_first_existing_font(
                pades_core::_font_candidates("", dir.file("r"), dir.file("win").c_str())),
            kDejaVu);
}

class ResolveFont : public ::testing::Test {
 protected:
  // The folders are compared in canonical form, since two spellings can mean the same place. A
  // failed ASSERT here keeps the test body from running, so no test compares against a wrong
  // shipped_.
  void SetUp() override {
    shipped_ = velmora_test::bin_dir() + "/SourceSans3-Regular.ttf";
    ASSERT_TRUE(fs::exists(shipped_)) << shipped_ << " missing: run scripts/install-deps.sh";
    ASSERT_EQ(fs::canonical(pades_core::resource_dir()), fs::canonical(velmora_test::bin_dir()));
  }
  std::string shipped_;
};

TEST_F(ResolveFont, ExplicitPathWins) {
  velmora_test::TempDir dir;
  touch(dir.file("mine.ttf"));
  EXPECT_EQ(pades_core::_resolve_font(dir.file("mine.ttf")), dir.file("mine.ttf"));
  // A folder counts as found too; loading it fails later.
  EXPECT_EQ(pades_core::_resolve_font(dir.path()), dir.path());
}

TEST_F(ResolveFont, MissingExplicitPathFallsToShippedFont) {
  // Compared as paths, element by element, so a doubled separator makes no difference.
  EXPECT_EQ(fs::path(pades_core::_resolve_font("/nema/takvog/fonta.ttf")), fs::path(shipped_));
  EXPECT_EQ(fs::path(pades_core::_resolve_font("")), fs::path(shipped_));
}

TEST_F(ResolveFont, ShippedFontBeforeWindowsFonts) {
  velmora_test::TempDir dir;
  touch(dir.file("Fonts/arial.ttf"));
  // _resolve_font takes no WINDIR argument, so the variable itself is set. The Arial file exists
  // there, so the shipped font wins by order alone.
  ScopedEnv windir("WINDIR", dir.path().c_str());
  EXPECT_EQ(fs::path(pades_core::_resolve_font("")), fs::path(shipped_));
}

// A signer that only shows its certificate; the stamp never signs.
class CertificateSigner : public pades_core::engine::Signer {
 public:
  explicit CertificateSigner(pades_core::engine::X509Ptr cert) : cert_(std::move(cert)) {}
  X509* certificate() const override { return cert_.get(); }
  const std::vector<pades_core::engine::X509Ptr>& chain() const override { return chain_; }
  pades_core::engine::KeyType key_type() const override { return pades_core::engine::KeyType::Ec; }
  // Throwing turns an attempt to sign while building the stamp into a test failure.
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char>) override {
    throw std::logic_error("the stamp must not sign");
  }
  size_t max_signature_size() const override { return 0; }

 private:
  pades_core::engine::X509Ptr cert_;
  std::vector<pades_core::engine::X509Ptr> chain_;
};

CertificateSigner signer_named(const std::string& cn) {
  velmora_test::CertSpec spec;
  spec.subject = {{"CN", cn}};
  return CertificateSigner(velmora_test::make_certificate(spec));
}

// The font path decides the branch: empty leaves the choice to the search, while a folder is found
// but cannot be loaded.
SignConfig default_items(const std::string& font_path) {
  SignConfig config;
  config.stamp_fields = std::vector<std::string>{"signer", "date"};
  config.font_path = font_path;
  return config;
}

TEST(StampStyle, WithFontTextGoesToEngineUnchanged) {
  for (const std::string& font : {std::string(), kDejaVu}) {
    const auto style =
        pades_core::_build_stamp_style(signer_named("Đorđe Šćepanović"), default_items(font));
    // ASSERT guards the pointers that the checks below dereference.
    ASSERT_TRUE(style.text_box) << font;
    ASSERT_TRUE(style.text_box->font) << font;
    EXPECT_EQ(style.text, "Digitally signed by %(signer)s\nDate: %(ts)s");
    EXPECT_EQ(style.text_box->font_size, 10);
    // The recorded path must be the loaded font's own, which matters when the configured path is
    // empty and the search picks one.
    EXPECT_EQ(style.text_box->font_path, style.text_box->font->path());
    EXPECT_EQ(style.border_width, 0);
    EXPECT_TRUE(style.center_and_shrink);
  }
  const auto dejavu = pades_core::_build_stamp_style(signer_named("X"), default_items(kDejaVu));
  EXPECT_EQ(dejavu.text_box->font_path, kDejaVu);
  EXPECT_EQ(dejavu.text_box->font->units_per_em(), 2048u);
}

// A folder or a file that is no font is found but cannot be loaded: the stamp goes without an
// embedded font, in ASCII, with the name put in and the time placeholder left for the engine.
TEST(StampStyle, UnloadableFontGivesTransliteratedText) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("font.ttf"), "ovo nije font, samo tekst\n");
  velmora_test::write_file(dir.file("empty.ttf"), "");
  for (const std::string& font : {dir.path(), dir.file("font.ttf"), dir.file("empty.ttf")}) {
    const auto style =
        pades_core::_build_stamp_style(signer_named("Đorđe Šćepanović"), default_items(font));
    EXPECT_FALSE(style.text_box) << font;
    // Each letter maps to one ASCII letter, so đ becomes d and not dj.
    EXPECT_EQ(style.text, "Digitally signed by Dorde Scepanovic\nDate: %(ts)s") << font;
    EXPECT_EQ(style.border_width, 0);
  }
}

TEST(StampStyle, NoCertificateNoFontLeavesLabelAndBlank) {
  velmora_test::TempDir dir;
  // With no certificate there is no name to put in: %(signer)s becomes nothing and the space
  // before it stays at the line's end.
  const CertificateSigner signer(nullptr);
  const auto style = pades_core::_build_stamp_style(signer, default_items(dir.path()));
  EXPECT_FALSE(style.text_box);
  EXPECT_EQ(style.text, "Digitally signed by \nDate: %(ts)s");
}

TEST(StampStyle, NoItemsUsesStampTextTransliterated) {
  velmora_test::TempDir dir;
  SignConfig config;
  config.font_path = dir.path();
  config.stamp_text = "Potpisao %(signer)s — %(ts)s, 50% ćirilica: Жељко";
  const auto style = pades_core::_build_stamp_style(signer_named("Željko Čović"), config);
  // The long dash is dropped but the spaces around it stay, hence two in a row. ć becomes c, the
  // Cyrillic name vanishes and leaves the space after the colon, and the lone percent sign passes
  // through.
  EXPECT_EQ(style.text, "Potpisao Zeljko Covic  %(ts)s, 50% cirilica: ");
}

TEST(EmbeddedFontLoading, RefusesFoldersAndNonFonts) {
  velmora_test::TempDir dir;
  velmora_test::write_file(dir.file("text.ttf"), std::string(4096, 'a'));
  // All three kinds of bad path must end in the same exception type.
  for (const std::string& path : {dir.path(), dir.file("text.ttf"), dir.file("missing.ttf")})
    EXPECT_THROW(pades_core::engine::EmbeddedFont font(path), pades_core::PdfSigningError) << path;
  pades_core::engine::EmbeddedFont dejavu(kDejaVu);
  EXPECT_EQ(dejavu.units_per_em(), 2048u);
  EXPECT_EQ(dejavu.postscript_name(), "DejaVuSans");
}

}  // namespace
