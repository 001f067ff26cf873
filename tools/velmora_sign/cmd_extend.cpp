// velmora-sign extend INPUT OUTPUT --level B-LT|B-LTA [--tsa URL] [--trust FILE.pem]...
// [--no-system-trust] [--network-timeout SECONDS]: adds to a signed document the validation
// data of every signature and document time-stamp it holds, and for B-LTA a document
// time-stamp; then prints what was added and the verdicts of the extended copy, checked offline.
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "pades_core/pades_core.h"
#include "secret_prompt.h"

namespace {

std::optional<int> parse_seconds(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int seconds = std::stoi(text);
  return seconds >= 1 ? std::optional(seconds) : std::nullopt;
}

}  // namespace

int cmd_extend(const Args& args) {
  if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--")) return usage();
  const std::string& input = args[0];
  const std::string& output = args[1];
  pades_core::ExtendConfig config;
  bool level_given = false, tsa_given = false, timeout_given = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-system-trust") {
      config.system_trust = false;
      continue;
    }
    if (i + 1 >= args.size()) return usage();
    const std::string& value = args[++i];
    if (arg == "--level" && !level_given) {
      config.level = value;
      level_given = true;
    } else if (arg == "--tsa" && !tsa_given) {
      config.tsa_url = value;
      tsa_given = true;
    } else if (arg == "--network-timeout" && !timeout_given) {
      const auto seconds = parse_seconds(value);
      if (!seconds) return usage();
      config.network_timeout_s = *seconds;
      timeout_given = true;
    } else if (arg == "--trust") {
      if (!std::ifstream(value)) {
        std::cerr << "Ne mogu pročitati fajl pouzdanog korijenskog certifikata: " << value << "\n";
        return 2;
      }
      config.trust_files.push_back(value);
    } else {
      return usage();
    }
  }
  if (!level_given) return usage();
  if (std::optional<std::string> pdf_pass = take_env_secret("VELMORA_PDF_PASS")) {
    config.pdf_password = *pdf_pass;
    wipe_secret(*pdf_pass);
  }
  struct Wipe {
    pades_core::ExtendConfig& config;
    ~Wipe() { pades_core::wipe_secrets(config); }
  } wipe{config};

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
  return 0;
}
