#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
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

// A secret shared by the signing's callbacks, wiped when the last of them goes away.
std::shared_ptr<std::string> shared_secret(std::string value) {
  return std::shared_ptr<std::string>(new std::string(std::move(value)), [](std::string* s) {
    wipe_secret(*s);
    delete s;
  });
}

// The token's own word on its PIN, said before any PIN is asked for; absent when the token
// cannot be reached now (the signing then reports why).
std::optional<pades_core::TokenState> token_state(const pades_core::CertConfig& cert) {
  try {
    return pades_core::pkcs11_token_state(cert.pkcs11_lib, cert.slot_index, cert.token_label);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void warn_about_pin(const pades_core::TokenState& state, bool final_try_allowed) {
  if (state.pin_final_try && final_try_allowed)
    std::cerr << "Upozorenje: token dozvoljava još samo JEDAN pokušaj PIN-a — pogrešan PIN će "
                 "ga zaključati.\n";
  else if (state.pin_count_low)
    std::cerr << "Upozorenje: token javlja da je PIN već pogrešno unošen — preostalo je malo "
                 "pokušaja.\n";
}

// After a wrong PIN: what the token now says about the tries that remain.
void tell_remaining_tries(const pades_core::CertConfig& cert) {
  const auto state = token_state(cert);
  if (!state) return;
  if (state->pin_locked)
    std::cerr << "PIN je sada blokiran. Deblokiraj ga PUK kodom ili se obrati izdavaču.\n";
  else if (state->pin_final_try)
    std::cerr << "Preostao je još samo JEDAN pokušaj PIN-a.\n";
  else if (state->pin_count_low)
    std::cerr << "Token javlja da je preostalo malo pokušaja PIN-a.\n";
}

bool wrong_pin(const std::string& text) {
  return text.find("CKR_PIN_INCORRECT") != std::string::npos ||
         text.find("CKR_PIN_LEN_RANGE") != std::string::npos ||
         text.find("CKR_PIN_INVALID") != std::string::npos;
}

}  // namespace

// velmora-sign sign INPUT OUTPUT [options]: maps the options onto CertConfig and SignConfig
// and calls sign_pdf. Secrets come from VELMORA_PIN / VELMORA_P12_PASS or a prompt.
int cmd_sign(const Args& args) {
  if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--")) return usage();
  const std::string& input = args[0];
  const std::string& output = args[1];
  std::map<std::string, std::string> options;
  bool final_pin_try = false;
  static const char* known[] = {"--level",        "--tsa",        "--p12",
                                "--pkcs11",       "--slot",       "--token",
                                "--cert-id",      "--cert-label", "--key-label",
                                "--reason",       "--location",   "--contact",
                                "--field",        "--page",       "--box",
                                "--stamp-fields", "--font",       "--network-timeout"};
  for (size_t i = 2; i < args.size(); i += 2) {
    // The one option without a value: the user knows that one PIN try is left.
    if (args[i] == "--final-pin-try") {
      if (final_pin_try) return usage();
      final_pin_try = true;
      --i;
      continue;
    }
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
    cert.allow_final_pin_try = final_pin_try;
  }
  // Both PINs leave the environment at once, whatever the key source.
  std::optional<std::string> env_pin = take_env_secret("VELMORA_PIN");
  std::optional<std::string> env_sign_pin = take_env_secret("VELMORA_SIGN_PIN");
  if (cert.mode == "pkcs11") {
    const auto state = token_state(cert);
    if (state) warn_about_pin(*state, final_pin_try);
    // No PIN is asked for when the token would refuse the login anyway (the signing says why),
    // nor on a PIN-pad reader.
    const bool ask = !state || !(state->pin_locked || (state->pin_final_try && !final_pin_try) ||
                                 state->pin_pad);
    if (env_pin)
      cert.user_pin = *env_pin;
    else if (ask)
      cert.user_pin = prompt_secret("PIN tokena: ");
    if (state && state->pin_pad) std::cerr << "Unesite PIN na čitaču kartica\n";

    // A key that demands its own PIN for each signature: VELMORA_SIGN_PIN, else VELMORA_PIN,
    // else a prompt naming the token and the certificate.
    auto given = env_sign_pin ? shared_secret(*env_sign_pin)
                 : env_pin    ? shared_secret(*env_pin)
                              : std::shared_ptr<std::string>();
    cert.ask_signature_pin =
        [given](const pades_core::SignaturePinRequest& request) -> std::optional<std::string> {
      if (given) return *given;
      std::string pin = prompt_secret("PIN za potpis (token „" + request.token_label +
                                      "“, certifikat „" + request.certificate + "“): ");
      if (pin.empty()) return std::nullopt;
      return pin;
    };
  }
  if (env_pin) wipe_secret(*env_pin);
  if (env_sign_pin) wipe_secret(*env_sign_pin);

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
  // An encrypted input that needs a password to be opened; never asked on the command line.
  if (std::optional<std::string> pdf_pass = take_env_secret("VELMORA_PDF_PASS")) {
    sign.pdf_password = *pdf_pass;
    wipe_secret(*pdf_pass);
  }
  // --field naming an empty signature field of the input signs that field where its widget
  // stands; any other name is the base of a new field's name.
  if (options.contains("--field"))
    for (const auto& field : pades_core::empty_signature_fields(input, sign.pdf_password))
      if (field.name == opt("--field")) sign.existing_field = field.name;
  sign.visible = options.contains("--box") || !sign.existing_field.empty();
  if (options.contains("--box")) {
    const auto page = parse_count(opt("--page"));
    sign.box = parse_box(opt("--box"));
    if (!page || *page < 1 || !sign.box) return usage();
    sign.on_page = *page - 1;
  }

  struct Wipe {
    pades_core::CertConfig& cert;
    pades_core::SignConfig& sign;
    ~Wipe() {
      wipe_secret(cert.user_pin);
      wipe_secret(cert.pkcs12_pass);
      pades_core::wipe_secrets(sign);
    }
  } wipe{cert, sign};
  try {
    const pades_core::SignResult result = pades_core::sign_pdf(input, output, cert, sign);
    for (const std::string& warning : result.warnings)
      std::cerr << "Upozorenje: " << warning << '\n';
  } catch (const std::exception& e) {
    // The wrong PIN is gone with this process; the user learns how many tries remain.
    if (cert.mode == "pkcs11" && wrong_pin(e.what())) tell_remaining_tries(cert);
    throw;
  }
  return 0;
}
