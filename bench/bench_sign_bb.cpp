// B-B signing of a large PDF against the floor measured in the same run: copying the file
// and computing its SHA-256 (what any signer must at least do). Each signing runs in a child
// process, so its peak memory is its own.
//
//   bench_sign_bb INPUT.pdf KEY.p12 [RUNS [TSA_URL]]   (password from VELMORA_P12_PASS)
//
// With a TSA URL, B-T and B-LTA are measured too, in the same run, against the B-B time: what
// they add should be the round trips to the TSA, OCSP responder and CRL server only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "engine/cms/sha256.h"
#include "pades_core/pades_core.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Copy INPUT to OUTPUT in 1 MiB chunks while hashing it; fsync like the signer does.
double floor_run(const std::string& input, const std::string& output) {
  const auto start = Clock::now();
  std::FILE* in = std::fopen(input.c_str(), "rb");
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!in || !out) std::exit(2);
  std::vector<unsigned char> buf(1 << 20);
  pades_core::engine::Sha256 hash;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
    hash.update(std::span<const unsigned char>(buf.data(), n));
    std::fwrite(buf.data(), 1, n, out);
  }
  hash.finish();
  std::fflush(out);
  fsync(fileno(out));
  std::fclose(out);
  std::fclose(in);
  return seconds_since(start);
}

struct SignRun {
  double seconds = 0;
  long peak_kb = 0;
};

SignRun sign_run(const std::string& input, const std::string& output, const std::string& p12,
                 const std::string& level = "B-B", const std::string& tsa = "") {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    pades_core::CertConfig cert;
    cert.mode = "pkcs12";
    cert.pkcs12_file = p12;
    const char* pass = std::getenv("VELMORA_P12_PASS");
    cert.pkcs12_pass = pass ? pass : "";
    pades_core::SignConfig sign;
    sign.pades_level = level;
    sign.tsa_url = tsa;
    sign.visible = false;
    try {
      pades_core::sign_pdf(input, output, cert, sign);
    } catch (const std::exception& e) {
      std::cerr << pades_core::error_text(e) << "\n";
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  SignRun r;
  r.seconds = seconds_since(start);
  r.peak_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "bench_sign_bb INPUT.pdf KEY.p12 [RUNS [TSA_URL]]\n";
    return 2;
  }
  const std::string input = argv[1], p12 = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string tsa = argc > 4 ? argv[4] : "";
  const std::string out_dir = std::filesystem::temp_directory_path() / "velmora-bench";
  std::filesystem::create_directories(out_dir);
  const std::string copy = out_dir + "/copy.pdf", signed_pdf = out_dir + "/signed.pdf";

  std::vector<double> floors, signs, bt, blta;
  long peak_kb = 0;
  floor_run(input, copy);  // warm the page cache once for both
  for (int i = 0; i < runs; ++i) {
    floors.push_back(floor_run(input, copy));
    const SignRun s = sign_run(input, signed_pdf, p12);
    signs.push_back(s.seconds);
    peak_kb = std::max(peak_kb, s.peak_kb);
    if (!tsa.empty()) {
      bt.push_back(sign_run(input, signed_pdf, p12, "B-T", tsa).seconds);
      const SignRun lta = sign_run(input, signed_pdf, p12, "B-LTA", tsa);
      blta.push_back(lta.seconds);
      peak_kb = std::max(peak_kb, lta.peak_kb);
    }
  }
  const double size_mb = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
  const double f = median(floors), s = median(signs);
  std::printf("input            %.1f MB, %d runs\n", size_mb, runs);
  std::printf("floor (copy+sha) median %.3f s\n", f);
  std::printf("sign B-B         median %.3f s  (%.2fx the floor)\n", s, s / f);
  if (!tsa.empty()) {
    std::printf("sign B-T         median %.3f s  (+%.3f s over B-B)\n", median(bt), median(bt) - s);
    std::printf("sign B-LTA       median %.3f s  (+%.3f s over B-B)\n", median(blta),
                median(blta) - s);
  }
  std::printf("peak memory      %.1f MB (max RSS of the signing process)\n", peak_kb / 1024.0);
  std::filesystem::remove_all(out_dir);
  return 0;
}
