// velmora-sign extend INPUT OUTPUT --level B-LT|B-LTA [--tsa URL] [--trust FILE.pem]...
// [--no-system-trust] [--network-timeout SECONDS], or INPUT... with --out-dir DIR and/or
// --suffix TEXT: adds to each signed document the validation data of every signature and
// document time-stamp it holds, and for B-LTA a document time-stamp; then prints what was added
// and the verdicts of the extended copy, checked offline.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "pades_core/errors.h"
#include "pades_core/pades_core.h"
#include "secret_prompt.h"

namespace {

std::optional<int> parse_seconds(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int seconds = std::stoi(text);
  return seconds >= 1 ? std::optional(seconds) : std::nullopt;
}

// Extends one document and prints what was added and the copy's verdicts, checked offline.
void extend_one(const std::string& input, const std::string& output,
                const pades_core::ExtendConfig& config) {
  const pades_core::ExtendResult result = pades_core::extend_pdf(input, output, config);
  for (const std::string& warning : result.warnings) std::cerr << "Upozorenje: " << warning << '\n';
  const size_t added = result.certificates_added + result.ocsp_responses_added + result.crls_added;
  if (added == 0 && !result.document_timestamp_added)
    std::cout << output
              << ": dokument već ima sve podatke za dugoročnu provjeru; ništa nije "
                 "dodato.\n";
  else
    std::cout << output << ": dodato za " << result.signatures
              << " potpisa i vremenskih žigova — certifikata: " << result.certificates_added
              << ", OCSP odgovora: " << result.ocsp_responses_added
              << ", CRL-ova: " << result.crls_added
              << (result.document_timestamp_added ? ", arhivski vremenski žig dokumenta" : "")
              << ".\n";

  pades_core::VerifyOptions check;
  check.system_trust = config.system_trust;
  check.trust_files = config.trust_files;
  check.offline = true;
  check.pdf_password = config.pdf_password;
  if (const auto records = pades_core::verify_pdf(output, check))
    for (const pades_core::SignatureInfo& info : *records)
      std::cout << "  " << info.field << ": " << info.indication
                << (info.sub_indication.empty() ? "" : " / " + info.sub_indication) << " — "
                << pades_core::verdict_headline(info) << "\n";
  wipe_secret(check.pdf_password);
}

}  // namespace

int cmd_extend(const Args& args) {
  Command app("extend",
              "Dodaje potpisanom PDF-u (INPUT OUTPUT, ili INPUT... uz --out-dir/--suffix) podatke "
              "za dugoročnu provjeru (B-LT) i arhivski vremenski žig (B-LTA).");
  std::vector<std::string> files;
  std::string level, tsa, network_timeout, out_dir, suffix;
  int no_system_trust = 0;
  pades_core::ExtendConfig config;
  app.add_option("PDF", files, "ulazni (potpisani) PDF i izlazni PDF, ili ulazni PDF-ovi serije")
      ->required();
  app.add_option("--level", level, "B-LT ili B-LTA")->required();
  app.add_option("--tsa", tsa, "adresa servera vremenskog žiga (TSA), za B-LTA");
  app.add_option("--trust", config.trust_files,
                 "PEM fajl pouzdanog korijenskog certifikata (može više puta)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_single_flag(app, "--no-system-trust", no_system_trust, "bez pouzdanih certifikata sistema");
  auto* timeout_option =
      app.add_option("--network-timeout", network_timeout, "sekunde za sav mrežni rad (60)");
  auto* out_dir_option =
      app.add_option("--out-dir", out_dir, "folder za proširene kopije (serija dokumenata)");
  auto* suffix_option =
      app.add_option("--suffix", suffix, "dodatak imenu proširene kopije, npr. _lta");
  if (const auto status = parse_command(app, args)) return *status;
  const bool series = out_dir_option->count() > 0 || suffix_option->count() > 0;
  if (!series && files.size() != 2) return usage();
  if (series && suffix_option->count() > 0 && suffix.empty()) return usage();
  config.level = level;
  config.tsa_url = tsa;
  config.system_trust = no_system_trust == 0;
  if (timeout_option->count() > 0) {
    const auto seconds = parse_seconds(network_timeout);
    if (!seconds) return usage();
    config.network_timeout_s = *seconds;
  }
  for (const std::string& anchor : config.trust_files)
    if (!std::ifstream(path_from_utf8(anchor))) {
      std::cerr << "Ne mogu pročitati fajl pouzdanog korijenskog certifikata: " << anchor << "\n";
      return 2;
    }
  if (std::optional<std::string> pdf_pass = take_env_secret("VELMORA_PDF_PASS")) {
    config.pdf_password = *pdf_pass;
    wipe_secret(*pdf_pass);
  }
  struct Wipe {
    pades_core::ExtendConfig& config;
    ~Wipe() { pades_core::wipe_secrets(config); }
  } wipe{config};

  if (!series) {
    extend_one(files[0], files[1], config);
    return 0;
  }
  // A series: each document on its own; a failure is reported and the next one follows.
  if (!out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(path_from_utf8(out_dir), ec);
  }
  size_t failed = 0;
  for (const std::string& input : files) {
    try {
      extend_one(input, output_for(input, out_dir, suffix), config);
    } catch (const std::exception& e) {
      ++failed;
      std::cout << input << ": " << pades_core::error_text(e) << "\n";
    }
  }
  std::cerr << "Prošireno " << files.size() - failed << " od " << files.size() << " dokumenata.\n";
  return failed == 0 ? 0 : 1;
}
