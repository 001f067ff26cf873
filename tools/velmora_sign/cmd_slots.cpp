#include <iostream>
#include <optional>
#include <string>

#include "command_line.h"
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
  Command app("slots", "Ispisuje slotove PKCS#11 modula.");
  std::string module;
  app.add_option("MODUL", module, "PKCS#11 modul")->required();
  if (const auto status = parse_command(app, args)) return *status;
  if (module.empty() || module[0] == '-') return usage();
  for (const auto& slot : pades_core::list_pkcs11_slots(module))
    std::cout << slot.index << '\t' << slot.label << '\t' << (slot.present ? "true" : "false")
              << '\n';
  return 0;
}

// velmora-sign certs MODULE [--slot N] [--token LABEL]: id_hex, label and cn of each
// certificate, tab-separated. The PIN comes from VELMORA_PIN or a prompt; none lists only the
// public certificates.
int cmd_certs(const Args& args) {
  Command app("certs", "Ispisuje certifikate na tokenu.");
  std::string module, slot_text, token;
  app.add_option("MODUL", module, "PKCS#11 modul")->required();
  auto* slot_option = app.add_option("--slot", slot_text, "redni broj slota (od 0)");
  app.add_option("--token", token, "oznaka (label) tokena");
  if (const auto status = parse_command(app, args)) return *status;
  if (module.empty() || module[0] == '-') return usage();
  std::optional<int> slot;
  if (slot_option->count() > 0) {
    slot = parse_index(slot_text);
    if (!slot) return usage();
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
