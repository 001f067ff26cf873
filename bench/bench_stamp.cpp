// What a visible stamp costs over an invisible signature: the size of the signed update and
// the signing time, both with the shipped font (Source Sans 3) embedded as a subset.
//
//   bench_stamp INPUT.pdf KEY.p12 [RUNS]      (password from VELMORA_P12_PASS)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "pades_core/pades_core.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Run {
  double seconds = 0;
  double update_kb = 0;
};

Run sign_once(const std::string& input, const std::string& output,
              const pades_core::CertConfig& cert, bool visible) {
  pades_core::SignConfig sign;
  sign.pades_level = "B-B";
  sign.visible = visible;
  if (visible) {
    sign.box = pades_core::PdfBox{300, 60, 560, 160};
    sign.stamp_fields = std::vector<std::string>{"signer", "date", "org", "issuer", "valid_to"};
  }
  const auto start = Clock::now();
  pades_core::sign_pdf(input, output, cert, sign);
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.update_kb =
      static_cast<double>(std::filesystem::file_size(output) - std::filesystem::file_size(input)) /
      1024;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "bench_stamp INPUT.pdf KEY.p12 [RUNS]\n";
    return 2;
  }
  pades_core::CertConfig cert;
  cert.mode = "pkcs12";
  cert.pkcs12_file = argv[2];
  const char* pass = std::getenv("VELMORA_P12_PASS");
  cert.pkcs12_pass = pass ? pass : "";
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  const std::string out_dir = std::filesystem::temp_directory_path() / "velmora-bench-stamp";
  std::filesystem::create_directories(out_dir);
  const std::string output = out_dir + "/signed.pdf";

  std::vector<double> invisible, visible;
  Run inv{}, vis{};
  try {
    sign_once(argv[1], output, cert, true);  // warm-up: font file and key in the page cache
    for (int i = 0; i < runs; ++i) {
      inv = sign_once(argv[1], output, cert, false);
      invisible.push_back(inv.seconds);
      vis = sign_once(argv[1], output, cert, true);
      visible.push_back(vis.seconds);
    }
  } catch (const std::exception& e) {
    std::cerr << pades_core::error_text(e) << "\n";
    return 1;
  }
  const double i = median(invisible) * 1000, v = median(visible) * 1000;
  std::printf("runs                 %d each\n", runs);
  std::printf("invisible B-B        median %.1f ms, update %.1f KB\n", i, inv.update_kb);
  std::printf("visible B-B (stamp)  median %.1f ms, update %.1f KB\n", v, vis.update_kb);
  std::printf("added by the stamp   %.1f ms, %.1f KB\n", v - i, vis.update_kb - inv.update_kb);
  std::filesystem::remove_all(out_dir);
  return 0;
}
