#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "commands.h"
#include "pades_core/pades_core.h"
#include "secret_prompt.h"

namespace {

std::optional<int> parse_count(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

std::optional<pades_core::PdfBox> parse_box(const std::string& text) {
  std::istringstream in(text);
  double v[4];
  char comma;
  if (!(in >> v[0] >> comma) || comma != ',' || !(in >> v[1] >> comma) || comma != ',' ||
      !(in >> v[2] >> comma) || comma != ',' || !(in >> v[3]))
    return std::nullopt;
  std::string rest;
  if (in >> rest) return std::nullopt;
  return pades_core::PdfBox{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                            std::max(v[1], v[3])};
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

// velmora-sign sign INPUT OUTPUT [options]: maps the options onto CertConfig and SignConfig
// and calls sign_pdf. Secrets come from VELMORA_PIN / VELMORA_P12_PASS or a prompt.
int cmd_sign(const Args& args) {
  if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--")) return usage();
  const std::string& input = args[0];
  const std::string& output = args[1];
  std::map<std::string, std::string> options;
  static const char* known[] = {"--level",        "--tsa",        "--p12",
                                "--pkcs11",       "--slot",       "--token",
                                "--cert-id",      "--cert-label", "--key-label",
                                "--reason",       "--location",   "--contact",
                                "--field",        "--page",       "--box",
                                "--stamp-fields", "--font",       "--network-timeout"};
  for (size_t i = 2; i < args.size(); i += 2) {
    bool ok = false;
    for (const char* k : known) ok = ok || args[i] == k;
    if (!ok || i + 1 >= args.size() || options.contains(args[i])) return usage();
    options[args[i]] = args[i + 1];
  }
  auto opt = [&](const char* key) {
    auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  };
  if (options.contains("--p12") == options.contains("--pkcs11")) return usage();
  if (options.contains("--page") != options.contains("--box")) return usage();

  pades_core::CertConfig cert;
  if (options.contains("--p12")) {
    cert.mode = "pkcs12";
    cert.pkcs12_file = opt("--p12");
    cert.pkcs12_pass = read_secret("VELMORA_P12_PASS", "Lozinka PKCS#12 fajla: ");
  } else {
    cert.mode = "pkcs11";
    cert.pkcs11_lib = opt("--pkcs11");
    if (options.contains("--slot")) {
      cert.slot_index = parse_count(opt("--slot"));
      if (!cert.slot_index) return usage();
    }
    cert.token_label = opt("--token");
    cert.cert_id_hex = opt("--cert-id");
    cert.cert_label = opt("--cert-label");
    cert.key_label = opt("--key-label");
    cert.user_pin = read_secret("VELMORA_PIN", "PIN tokena: ");
  }

  pades_core::SignConfig sign;
  sign.pades_level = options.contains("--level") ? opt("--level") : "B-B";
  sign.tsa_url = opt("--tsa");
  if (options.contains("--field")) sign.field_name = opt("--field");
  sign.reason = opt("--reason");
  sign.location = opt("--location");
  sign.contact = opt("--contact");
  sign.font_path = opt("--font");
  if (options.contains("--network-timeout")) {
    const auto seconds = parse_count(opt("--network-timeout"));
    if (!seconds || *seconds < 1) return usage();
    sign.network_timeout_s = *seconds;
  }
  if (options.contains("--stamp-fields")) sign.stamp_fields = split_commas(opt("--stamp-fields"));
  sign.visible = options.contains("--box");
  if (sign.visible) {
    const auto page = parse_count(opt("--page"));
    sign.box = parse_box(opt("--box"));
    if (!page || *page < 1 || !sign.box) return usage();
    sign.on_page = *page - 1;
  }

  struct Wipe {
    pades_core::CertConfig& cert;
    ~Wipe() {
      wipe_secret(cert.user_pin);
      wipe_secret(cert.pkcs12_pass);
    }
  } wipe{cert};
  pades_core::sign_pdf(input, output, cert, sign);
  return 0;
}
