// sign_pdf end to end with real keys (PKCS#12 files and the SoftHSM2 token of the test
// environment) on every test PDF; each signed file is checked by qpdf, pdfsig and openssl.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/pdf_signer.h"
#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "src/pipeline.h"
#include "support/fixture.h"
#include "support/key_sources.h"

using namespace pades_core;
using namespace velmora_test;

using velmora_test::p12_ec;
using velmora_test::p12_rsa;
using velmora_test::token_rsa;

namespace {

SignConfig bb(bool visible = false) {
  SignConfig s;
  s.pades_level = "B-B";
  s.visible = visible;
  s.reason = "Odobreno — čćžšđ";
  s.location = "Podgorica";
  return s;
}

class EveryDataFile : public testing::TestWithParam<const char*> {};

TEST_P(EveryDataFile, SignedCopyPassesIndependentVerifiers) {
  TempDir dir;
  const std::string input = data_file(GetParam());
  const std::string before = read_file(input);
  const std::string output = dir.file("signed.pdf");
  sign_pdf(input, output, p12_rsa(), bb());
  expect_signed_copy(before, input, output, 1, dir.path());
  for (const auto& name : files_in(dir.path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_P(EveryDataFile, VisibleSignatureWithEcKeyPasses) {
  TempDir dir;
  const std::string input = data_file(GetParam());
  const std::string before = read_file(input);
  SignConfig s = bb(true);
  s.box = PdfBox{40, 40, 240, 100};
  sign_pdf(input, dir.file("signed.pdf"), p12_ec(), s);
  expect_signed_copy(before, input, dir.file("signed.pdf"), 1, dir.path());
  EXPECT_NE(read_file(dir.file("signed.pdf")).find("/AP << /N "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Data, EveryDataFile,
                         testing::Values("classic.pdf", "xref_stream.pdf", "hybrid.pdf",
                                         "broken_xref.pdf", "form_kids.pdf", "rotated.pdf",
                                         "offset_mediabox.pdf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

TEST(SignPdf, SigningTwiceGivesTwoValidSignatures) {
  TempDir dir;
  const std::string input = data_file("xref_stream.pdf");
  sign_pdf(input, dir.file("one.pdf"), p12_rsa(), bb());
  const std::string one = read_file(dir.file("one.pdf"));
  sign_pdf(dir.file("one.pdf"), dir.file("two.pdf"), token_rsa(), bb());
  expect_signed_copy(one, dir.file("one.pdf"), dir.file("two.pdf"), 2, dir.path());
  auto r = run_command({"pdfsig", dir.file("two.pdf")});
  EXPECT_NE(r.output.find("Field Name: Potpis1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Field Name: Potpis2"), std::string::npos) << r.output;
  EXPECT_EQ(_existing_field_names(dir.file("two.pdf")),
            (std::set<std::string>{"Potpis1", "Potpis2"}));
}

// An input signed before (by a key outside the test PKI): the new signature is Potpis2, both
// stay intact, and the new one verifies with the test CA.
TEST(SignPdf, AlreadySignedInputGetsASecondSignature) {
  TempDir dir;
  const std::string input = data_file("signed.pdf");
  const std::string before = read_file(input);
  sign_pdf(input, dir.file("out.pdf"), p12_rsa(), bb());
  EXPECT_EQ(read_file(input), before);
  EXPECT_EQ(read_file(dir.file("out.pdf")).compare(0, before.size(), before), 0);
  expect_qpdf_clean(dir.file("out.pdf"));
  expect_pdfsig_valid(dir.file("out.pdf"), 2);
  expect_cms_verifies(dir.file("out.pdf"), dir.path(), 1);
  EXPECT_EQ(_existing_field_names(dir.file("out.pdf")),
            (std::set<std::string>{"Potpis1", "Potpis2"}));
}

TEST(SignPdf, OverwritesAnExistingTargetOnlyWhenDone) {
  TempDir dir;
  write_file(dir.file("out.pdf"), "old contents");
  sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bb());
  expect_pdfsig_valid(dir.file("out.pdf"), 1);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.pdf"});
}

// A file of several tens of megabytes is copied in many chunks and handed to the disk in
// steps while it is written; every byte must still come out in place.
TEST(SignPdf, LargeFileIsCopiedWholeAndVerifies) {
  TempDir dir;
  const std::string input = dir.file("large.pdf");
  const auto made = run_command(
      {"python3",
       std::string(std::getenv("VELMORA_SOURCE_DIR")) + "/tools/make_test_pdfs/make_test_pdfs.py",
       "--large", input, "--pages", "250", "--page-kb", "100"});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string before = read_file(input);
  ASSERT_GT(before.size(), 24u << 20);
  sign_pdf(input, dir.file("signed.pdf"), p12_rsa(), bb());
  expect_signed_copy(before, input, dir.file("signed.pdf"), 1, dir.path());
  for (const auto& name : files_in(dir.path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(SignPdf, VisibleOnlyWithBoxAndFlag) {
  TempDir dir;
  SignConfig no_box = bb(true);
  sign_pdf(data_file("classic.pdf"), dir.file("a.pdf"), p12_rsa(), no_box);
  EXPECT_EQ(read_file(dir.file("a.pdf")).find("/AP << /N "), std::string::npos);
  EXPECT_NE(read_file(dir.file("a.pdf")).find("/Rect [0 0 0 0]"), std::string::npos);
  SignConfig not_visible = bb(false);
  not_visible.box = PdfBox{10, 10, 100, 50};
  sign_pdf(data_file("classic.pdf"), dir.file("b.pdf"), p12_rsa(), not_visible);
  EXPECT_EQ(read_file(dir.file("b.pdf")).find("/AP << /N "), std::string::npos);
  EXPECT_NE(read_file(dir.file("b.pdf")).find("/Rect [0 0 0 0]"), std::string::npos);
}

TEST(SignPdf, CertifiedWithoutChangesIsRefusedBeforeWriting) {
  TempDir dir;
  try {
    sign_pdf(data_file("docmdp_p1.pdf"), dir.file("out.pdf"), p12_rsa(), bb());
    FAIL() << "signed a document that forbids changes";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("certifik"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Permission 2 allows an approval signature.
  sign_pdf(data_file("docmdp_p2.pdf"), dir.file("p2.pdf"), p12_rsa(), bb());
  expect_qpdf_clean(dir.file("p2.pdf"));
}

// The test file encrypted with an empty user password is signed, and the signed copy keeps
// its encryption (the encrypted inputs of every kind: test_encrypted_input).
TEST(SignPdf, EncryptedInputIsSignedKeepingItsEncryption) {
  TempDir dir;
  const std::string input = data_file("encrypted.pdf");
  const std::string before = read_file(input);
  sign_pdf(input, dir.file("out.pdf"), p12_rsa(), bb(true));
  expect_signed_copy(before, input, dir.file("out.pdf"), 1, dir.path());
  EXPECT_EQ(run_command({"qpdf", "--show-encryption", dir.file("out.pdf")}).output,
            run_command({"qpdf", "--show-encryption", input}).output);
}

// Every failure leaves an existing target as it was and no temporary file beside it.
struct FailureCase {
  const char* name;
  std::function<void(const std::string& out_dir)> run;
  const char* kind;
  const char* words;
};

class FailureLeavesTargetAlone : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureLeavesTargetAlone, TargetUntouchedNoTempFile) {
  TempDir dir;
  write_file(dir.file("out.pdf"), "previous signed copy");
  const std::string input_before = read_file(data_file("form_kids.pdf"));
  try {
    GetParam().run(dir.path());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), GetParam().kind) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().words), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(dir.file("out.pdf")), "previous signed copy");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.pdf"});
  EXPECT_EQ(read_file(data_file("form_kids.pdf")), input_before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureLeavesTargetAlone,
    testing::Values(FailureCase{"wrong_pin",
                                [](const std::string& d) {
                                  CertConfig c = token_rsa();
                                  c.user_pin = "000000";
                                  sign_pdf(data_file("classic.pdf"), d + "/out.pdf", c, bb());
                                },
                                "Pkcs11Error", "CKR_PIN_INCORRECT"},
                    FailureCase{"wrong_p12_password",
                                [](const std::string& d) {
                                  CertConfig c = p12_rsa();
                                  c.pkcs12_pass = "pogrešna";
                                  sign_pdf(data_file("classic.pdf"), d + "/out.pdf", c, bb());
                                },
                                "RuntimeError", "PKCS#12"},
                    FailureCase{"missing_input",
                                [](const std::string& d) {
                                  sign_pdf(d + "/nema.pdf", d + "/out.pdf", token_rsa(), bb());
                                },
                                "PdfSigningError", "nema.pdf"},
                    FailureCase{"filled_field",
                                [](const std::string& d) {
                                  // The pipeline never picks a taken name, so the engine gets it
                                  // directly.
                                  const std::string input = data_file("form_kids.pdf");
                                  engine::FilePtr in(engine::open_file(input, "rb"));
                                  auto doc = engine::PdfDocument::open(input, in.get(),
                                                                       engine::ParseMode::Strict);
                                  BuiltSigner b = build_signer(p12_rsa());
                                  engine::SignatureMetadata m;
                                  m.field_name = "Odobrenja.Direktor";
                                  engine::PdfSigner signer(
                                      m, *b.signer, nullptr, std::nullopt,
                                      engine::NewFieldSpec{m.field_name, {}, {}});
                                  engine::AtomicOutput out(d + "/out.pdf");
                                  signer.sign_and_write(*doc, in.get(), out);
                                  out.commit();
                                },
                                "PdfSigningError", "appears to be filled"},
                    FailureCase{"page_tree_qpdf_cannot_repair",
                                [](const std::string& d) {
                                  // qpdf's repair of its page tree would need object numbers
                                  // beyond the largest: a standard exception inside qpdf.
                                  sign_pdf(data_file("fuzz/page_tree_beyond_object_ids.pdf"),
                                           d + "/out.pdf", p12_rsa(), bb());
                                },
                                "PdfSigningError", "PDF se ne može pročitati"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignPdf, UnwritableOutputFolderFailsCleanly) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("ro"));
  write_file(dir.file("ro/out.pdf"), "kept");
  chmod(dir.file("ro").c_str(), 0555);
  const bool root = geteuid() == 0;
  try {
    sign_pdf(data_file("classic.pdf"), dir.file("ro/out.pdf"), p12_rsa(), bb());
    if (!root) FAIL() << "wrote into a read-only folder";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("izlazni fajl"), std::string::npos) << e.what();
  }
  if (!root) {
    EXPECT_EQ(read_file(dir.file("ro/out.pdf")), "kept");
  }
  chmod(dir.file("ro").c_str(), 0755);
  // A folder that does not exist cannot be written either (also as root).
  try {
    sign_pdf(data_file("classic.pdf"), dir.file("nema/out.pdf"), p12_rsa(), bb());
    FAIL() << "no error";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("izlazni fajl"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("nema")));
}

// Forwards to a real signer and notes when it is destroyed.
class TrackedSigner : public engine::Signer {
 public:
  TrackedSigner(std::unique_ptr<engine::Signer> inner, bool& destroyed, int* signed_count = nullptr,
                bool fail_after_signing = false, bool flip_a_byte = false)
      : inner_(std::move(inner)),
        destroyed_(destroyed),
        signed_count_(signed_count),
        fail_after_signing_(fail_after_signing),
        flip_a_byte_(flip_a_byte) {}
  ~TrackedSigner() override { destroyed_ = true; }
  X509* certificate() const override { return inner_->certificate(); }
  const std::vector<engine::X509Ptr>& chain() const override { return inner_->chain(); }
  engine::KeyType key_type() const override { return inner_->key_type(); }
  std::vector<unsigned char> sign_sha256(std::span<const unsigned char> data) override {
    ++signatures;
    if (signed_count_) ++*signed_count_;
    auto value = inner_->sign_sha256(data);
    if (fail_after_signing_) throw PdfSigningError("hybrid: a failure once the key has signed");
    // A key (or card) that returns a wrong signature value without an error.
    if (flip_a_byte_ && !value.empty()) value[value.size() / 2] ^= 0x01;
    return value;
  }
  size_t max_signature_size() const override { return inner_->max_signature_size(); }
  int signatures = 0;

 private:
  std::unique_ptr<engine::Signer> inner_;
  bool& destroyed_;
  int* signed_count_;
  bool fail_after_signing_;
  bool flip_a_byte_;
};

// The signer (and with it the token session, closed right after it) is released when signing
// ends: after a success, after a strict failure retried leniently, and after a failure. One
// signer serves both attempts.
TEST(SignPdf, SignerReleasedAfterSuccessRetryAndFailure) {
  struct Case {
    const char* file;
    bool succeeds;
  };
  for (const Case& c :
       {Case{"classic.pdf", true}, Case{"hybrid.pdf", true}, Case{"docmdp_p1.pdf", false}}) {
    TempDir dir;
    bool destroyed = false;
    int built = 0;
    try {
      _sign_pdf_with(data_file(c.file), dir.file("out.pdf"), token_rsa(), bb(),
                     [&](const CertConfig& config) {
                       ++built;
                       BuiltSigner b = build_signer(config);
                       EXPECT_TRUE(b.session != nullptr);
                       b.signer = std::make_unique<TrackedSigner>(std::move(b.signer), destroyed);
                       return b;
                     });
      EXPECT_TRUE(c.succeeds) << c.file;
    } catch (const PdfSigningError& e) {
      EXPECT_FALSE(c.succeeds) << c.file << ": " << e.what();
    }
    EXPECT_EQ(built, 1) << c.file;
    EXPECT_TRUE(destroyed) << c.file;
    EXPECT_EQ(std::filesystem::exists(dir.file("out.pdf")), c.succeeds) << c.file;
  }
}

// Texts of the signature dictionary cannot move or hit the /ByteRange and /Contents
// placeholders, whatever they hold.
TEST(SignPdf, PlaceholderWordsInTextsGiveAValidSignature) {
  TempDir dir;
  SignConfig s = bb();
  s.reason = "/ByteRange [0 0 0 0] /Contents <00>";
  s.location = "/Contents <";
  s.contact = "/ByteRange [";
  sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), s);
  expect_pdfsig_valid(dir.file("out.pdf"), 1);
  const auto infos = verify_pdf(dir.file("out.pdf"));
  ASSERT_TRUE(infos && infos->size() == 1);
  EXPECT_EQ(infos->front().reason, s.reason);
  EXPECT_EQ(infos->front().location, s.location);
}

// A trailer /Size far beyond the file's objects gives no object number near the integer limit:
// the real objects decide, and the signed copy reads cleanly.
TEST(SignPdf, LyingTrailerSizeGivesSaneObjectNumbers) {
  TempDir dir;
  std::string pdf = read_file(data_file("classic.pdf"));
  const size_t at = pdf.rfind("/Size 9 ");
  ASSERT_NE(at, std::string::npos);
  pdf.replace(at, 8, "/Size 2147483647 ");
  write_file(dir.file("in.pdf"), pdf);
  sign_pdf(dir.file("in.pdf"), dir.file("out.pdf"), p12_rsa(), bb());
  expect_signed_copy(pdf, dir.file("in.pdf"), dir.file("out.pdf"), 1, dir.path());
  const std::string out = read_file(dir.file("out.pdf"));
  EXPECT_EQ(out.find("2147483647 0 obj"), std::string::npos);
  EXPECT_EQ(out.find("2147483648"), std::string::npos);
}

// A failure after the key has signed is never retried, even when its text holds one of the
// words of a strict reading failure: the key signs once.
TEST(SignPdf, FailureAfterTheKeySignedIsNotRetried) {
  TempDir dir;
  int signed_count = 0;
  bool destroyed = false;
  try {
    _sign_pdf_with(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bb(),
                   [&](const CertConfig& config) {
                     BuiltSigner b = build_signer(config);
                     b.signer = std::make_unique<TrackedSigner>(std::move(b.signer), destroyed,
                                                                &signed_count, true);
                     return b;
                   });
    FAIL() << "no error";
  } catch (const PdfSigningError& e) {
    EXPECT_NE(std::string(e.what()).find("hybrid"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(signed_count, 1);
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// A key file is read on a second thread while the document is read. Its failure is the key's,
// whatever it is and whatever its text says (here a word of a strict reading failure), and is
// not retried as the document's; a key it built is closed when the signing ends either way.
TEST(SignPdf, KeyFileReadBesideTheDocumentFailsAsTheKey) {
  struct Case {
    const char* name;
    bool builds;
  };
  for (const Case c : {Case{"build fails", false}, Case{"build succeeds", true}}) {
    TempDir dir;
    int builds = 0;
    bool destroyed = false;
    int signed_count = 0;
    try {
      _sign_pdf_with(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bb(),
                     [&](const CertConfig& config) -> BuiltSigner {
                       ++builds;
                       if (!c.builds) throw std::runtime_error("hybrid key file");
                       BuiltSigner b = build_signer(config);
                       b.signer = std::make_unique<TrackedSigner>(std::move(b.signer), destroyed,
                                                                  &signed_count);
                       return b;
                     });
      EXPECT_TRUE(c.builds) << c.name << ": no error";
      expect_qpdf_clean(dir.file("out.pdf"));
      expect_pdfsig_valid(dir.file("out.pdf"), 1);
    } catch (const Error& e) {
      EXPECT_FALSE(c.builds) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), "hybrid key file") << c.name;
      EXPECT_NE(e.kind(), "PdfStrictReadError") << c.name;
      EXPECT_NE(e.kind(), "PdfSigningError") << c.name;
      EXPECT_TRUE(files_in(dir.path()).empty()) << c.name;
    }
    EXPECT_EQ(builds, 1) << c.name;
    EXPECT_EQ(destroyed, c.builds) << c.name;
    EXPECT_EQ(signed_count, c.builds ? 1 : 0) << c.name;
  }
}

// A time-stamp authority that cannot be reached fails the signing before the key signs.
TEST(SignPdf, UnreachableTsaFailsBeforeTheKeySigns) {
  TempDir dir;
  SignConfig bt = bb();
  bt.pades_level = "B-T";
  bt.tsa_url = fixture("CLOSED_URL") + "hybrid-strict-mode";
  int signed_count = 0;
  bool destroyed = false;
  EXPECT_THROW(_sign_pdf_with(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bt,
                              [&](const CertConfig& config) {
                                BuiltSigner b = build_signer(config);
                                b.signer = std::make_unique<TrackedSigner>(
                                    std::move(b.signer), destroyed, &signed_count);
                                return b;
                              }),
               TimestampError);
  EXPECT_EQ(signed_count, 0);
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// The key check opens the key source as a signing would, and fails with the signing's own
// error for a wrong password or PIN.
TEST(CheckKey, AnswersAsTheSigningWould) {
  EXPECT_NO_THROW(check_key(p12_rsa()));
  EXPECT_NO_THROW(check_key(token_rsa()));
  CertConfig wrong_password = p12_rsa();
  wrong_password.pkcs12_pass = "pogrešna";
  CertConfig wrong_pin = token_rsa();
  wrong_pin.user_pin = "000000";
  for (const auto& [cert, words] :
       {std::pair{wrong_password, "PKCS#12"}, std::pair{wrong_pin, "CKR_PIN_INCORRECT"}}) {
    try {
      check_key(cert);
      ADD_FAILURE() << "no error for " << words;
    } catch (const Error& e) {
      EXPECT_NE(error_text(e).find(words), std::string::npos) << error_text(e);
    }
  }
}

// All network work of a signing shares one time budget: a TSA that does not answer within it
// ends the signing with a time-stamp error that says how long it waited, and nothing written.
TEST(SignPdf, NetworkBudgetEndsAHangingTsa) {
  TempDir dir;
  SignConfig bt = bb();
  bt.pades_level = "B-T";
  bt.tsa_url = fixture("TSA_URL_SLOW");  // answers after 20 s
  bt.network_timeout_s = 1;
  try {
    sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bt);
    FAIL() << "no error";
  } catch (const TimestampError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out after 1 s"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// The output may not be the input, by any name: the input stays byte for byte as it was.
TEST(SignPdf, OutputThatIsTheInputIsRefused) {
  TempDir dir;
  const std::string original = read_file(data_file("classic.pdf"));
  write_file(dir.file("in.pdf"), original);
  std::filesystem::create_symlink(dir.file("in.pdf"), dir.file("link.pdf"));
  for (const std::string& out :
       {dir.file("in.pdf"), dir.file("link.pdf"), dir.path() + "/./in.pdf"}) {
    EXPECT_THROW(sign_pdf(dir.file("in.pdf"), out, p12_rsa(), bb()), ConfigError) << out;
    EXPECT_EQ(read_file(dir.file("in.pdf")), original) << out;
  }
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.pdf", "link.pdf"}));
}

// A replaced target keeps its permission bits; a symbolic link as target stays a link and the
// file it points to receives the signed copy.
TEST(SignPdf, ReplacedTargetKeepsModeAndLink) {
  TempDir dir;
  write_file(dir.file("out.pdf"), "old contents");
  ASSERT_EQ(chmod(dir.file("out.pdf").c_str(), 0640), 0);
  sign_pdf(data_file("classic.pdf"), dir.file("out.pdf"), p12_rsa(), bb());
  struct stat st {};
  ASSERT_EQ(stat(dir.file("out.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  expect_pdfsig_valid(dir.file("out.pdf"), 1);

  std::filesystem::create_directory(dir.file("real"));
  write_file(dir.file("real/target.pdf"), "old contents");
  std::filesystem::create_symlink(dir.file("real/target.pdf"), dir.file("link.pdf"));
  sign_pdf(data_file("classic.pdf"), dir.file("link.pdf"), p12_rsa(), bb());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.pdf")));
  expect_pdfsig_valid(dir.file("real/target.pdf"), 1);
  EXPECT_EQ(files_in(dir.file("real")), std::vector<std::string>{"target.pdf"});
}

// A key that returns a wrong signature value commits nothing: an existing target and the input
// stay as they were, and the key signed once. (The value is checked against the certificate as
// the CMS is built; the read-back of the finished file, test_read_back, is the second line.)
TEST(SignPdf, WrongSignatureValueCommitsNothing) {
  for (const char* level : {"B-B", "B-T"}) {
    TempDir dir;
    write_file(dir.file("out.pdf"), "previous signed copy");
    const std::string input = data_file("classic.pdf");
    const std::string before = read_file(input);
    SignConfig s = bb();
    s.pades_level = level;
    s.tsa_url = fixture("TSA_URL");
    int signed_count = 0;
    bool destroyed = false;
    EXPECT_THROW(_sign_pdf_with(input, dir.file("out.pdf"), p12_rsa(), s,
                                [&](const CertConfig& config) {
                                  BuiltSigner b = build_signer(config);
                                  b.signer = std::make_unique<TrackedSigner>(
                                      std::move(b.signer), destroyed, &signed_count, false, true);
                                  return b;
                                }),
                 PdfSigningError)
        << level;
    EXPECT_EQ(signed_count, 1) << level;
    EXPECT_EQ(read_file(dir.file("out.pdf")), "previous signed copy") << level;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"out.pdf"}) << level;
    EXPECT_EQ(read_file(input), before) << level;
  }
}

}  // namespace
