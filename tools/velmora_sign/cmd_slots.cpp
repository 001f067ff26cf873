#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "pades_core/tokens.h"
#include "secret_prompt.h"

namespace {

std::optional<int> parse_index(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

}  // namespace

// velmora-sign slots MODULE: index, label and presence of each slot, tab-separated.
int cmd_slots(const Args& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return usage();
  for (const auto& slot : pades_core::list_pkcs11_slots(args[0]))
    std::cout << slot.index << '\t' << slot.label << '\t' << (slot.present ? "true" : "false")
              << '\n';
  return 0;
}

// velmora-sign certs MODULE [--slot N] [--token LABEL]: id_hex, label and cn of each
// certificate, tab-separated. The PIN comes from VELMORA_PIN or a prompt; none lists only the
// public certificates.
int cmd_certs(const Args& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-') return usage();
  const std::string& module = args[0];
  std::optional<int> slot;
  std::string token;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--slot") {
      slot = parse_index(args[i + 1]);
      if (!slot) return usage();
    } else if (args[i] == "--token") {
      token = args[i + 1];
    } else {
      return usage();
    }
  }
  std::string pin = read_secret("VELMORA_PIN", "PIN tokena (Enter za rad bez PIN-a): ");
  std::vector<pades_core::TokenCertInfo> certs;
  try {
    certs = pades_core::list_pkcs11_certs(module, token, pin, slot);
  } catch (...) {
    wipe_secret(pin);
    throw;
  }
  wipe_secret(pin);
  for (const auto& cert : certs)
    std::cout << cert.id_hex << '\t' << cert.label << '\t' << cert.cn << '\n';
  return 0;
}
