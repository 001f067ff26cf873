// Checks that every signed file of the engine and pipeline tests must pass, done by tools we
// did not write: qpdf --check, pdfsig, openssl cms -verify over the byte ranges. Shared by the
// engine and pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace velmora_test {

struct SignedRange {
  size_t a, b, c, d;  // /ByteRange [a b c d]
};

// Every /ByteRange of the file, in file order.
inline std::vector<SignedRange> byte_ranges(const std::string& pdf) {
  std::vector<SignedRange> out;
  static const std::regex re(R"(/ByteRange \[(\d+) (\d+) (\d+) (\d+)\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back(
        {std::stoul((*it)[1]), std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4])});
  return out;
}

// The DER of the /Contents hole of a range, without the zero padding (by the outer length).
inline std::string contents_der(const std::string& pdf, const SignedRange& r) {
  std::string der;
  for (size_t i = r.b + 1; i + 1 < r.c && i + 1 < pdf.size(); i += 2) {
    if (pdf[i] == '>') break;
    der += static_cast<char>(std::stoi(pdf.substr(i, 2), nullptr, 16));
  }
  if (der.size() < 4 || static_cast<unsigned char>(der[0]) != 0x30) return der;
  const unsigned char l = der[1];
  size_t len = l, head = 2;
  if (l & 0x80) {
    len = 0;
    head = 2 + (l & 0x7f);
    for (size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<unsigned char>(der[i]);
  }
  return der.substr(0, head + len);
}

// qpdf --check passes without a warning, so the file reads cleanly without any repair.
inline void expect_qpdf_clean(const std::string& path) {
  auto r = run_command({"qpdf", "--check", path});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No syntax or stream encoding errors"), std::string::npos) << r.output;
}

// How many signatures pdfsig's report calls valid.
inline size_t count_valid_signatures(const std::string& pdfsig_output) {
  size_t valid = 0;
  for (size_t at = 0; (at = pdfsig_output.find("Signature is Valid.", at)) != std::string::npos;
       ++at)
    ++valid;
  return valid;
}

// pdfsig: every signature valid, the last one covering the whole document.
inline void expect_pdfsig_valid(const std::string& path, size_t signatures) {
  auto r = run_command({"pdfsig", path});
  ASSERT_NE(r.exit_code, 127) << "pdfsig is missing (poppler-utils)";
  EXPECT_EQ(count_valid_signatures(r.output), signatures) << r.output;
  EXPECT_NE(r.output.find("Total document signed"), std::string::npos) << r.output;
}

// pdfsig on signatures that later updates follow (validation data, document time-stamps): the
// first `valid` signatures valid over their own revisions and `signatures` listed in all.
// pdfsig cannot verify document time-stamps, so they are listed but not counted as valid.
inline void expect_pdfsig_valid_before_updates(const std::string& path, size_t signatures,
                                               size_t valid = 1) {
  auto r = run_command({"pdfsig", path});
  ASSERT_NE(r.exit_code, 127) << "pdfsig is missing (poppler-utils)";
  EXPECT_EQ(count_valid_signatures(r.output), valid) << r.output;
  EXPECT_NE(r.output.find("Signature #" + std::to_string(signatures) + ":"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Signature #" + std::to_string(signatures + 1) + ":"), std::string::npos)
      << r.output;
}

// openssl cms -verify accepts each signature from `first` on over its byte ranges, with the
// test CA.
inline void expect_cms_verifies(const std::string& path, const std::string& workdir,
                                size_t first = 0) {
  const std::string pdf = read_file(path);
  const auto ranges = byte_ranges(pdf);
  ASSERT_FALSE(ranges.empty());
  for (size_t i = first; i < ranges.size(); ++i) {
    const SignedRange& r = ranges[i];
    if (r.b == 0) continue;  // a stand-in signature dictionary of a test file
    ASSERT_EQ(r.a, 0u);
    ASSERT_LE(r.c + r.d, pdf.size());
    const std::string content = workdir + "/content" + std::to_string(i) + ".bin";
    const std::string der = workdir + "/sig" + std::to_string(i) + ".der";
    write_file(content, pdf.substr(0, r.b) + pdf.substr(r.c, r.d));
    write_file(der, contents_der(pdf, r));
    auto v =
        run_command({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", der,
                     "-content", content, "-CAfile", fixture("CA_BUNDLE"), "-out", "/dev/null"});
    EXPECT_EQ(v.exit_code, 0) << "signature " << i << ": " << v.output;
  }
  // The newest signature covers the whole file.
  EXPECT_EQ(ranges.back().c + ranges.back().d, pdf.size());
}

// All of the above, plus: the input is unchanged and the output starts with its bytes.
inline void expect_signed_copy(const std::string& input_before, const std::string& input_path,
                               const std::string& output_path, size_t signatures,
                               const std::string& workdir) {
  EXPECT_EQ(read_file(input_path), input_before) << "input changed";
  const std::string out = read_file(output_path);
  ASSERT_GT(out.size(), input_before.size());
  EXPECT_EQ(out.compare(0, input_before.size(), input_before), 0)
      << "output does not start with the input";
  expect_qpdf_clean(output_path);
  expect_pdfsig_valid(output_path, signatures);
  expect_cms_verifies(output_path, workdir);
}

// Files in `dir` other than the expected ones (a left-over temporary file shows here).
inline std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmora_test
