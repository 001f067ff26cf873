#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "command_line.h"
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

// One line per document: what was signed where, or why it was not.
void print_result(const pades_core::BatchFileResult& result, bool json) {
  if (json) {
    nlohmann::ordered_json line;
    line["input"] = result.input_path;
    line["output"] = result.output_path;
    line["ok"] = result.ok;
    line["error_kind"] =
        result.ok ? nlohmann::ordered_json() : nlohmann::ordered_json(result.error_kind);
    line["error"] = result.ok ? nlohmann::ordered_json() : nlohmann::ordered_json(result.error);
    line["warnings"] = result.warnings;
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    return;
  }
  if (result.ok) {
    std::cout << "potpisan: " << result.input_path << " → " << result.output_path << std::endl;
    for (const std::string& warning : result.warnings)
      std::cerr << "Upozorenje (" << result.input_path << "): " << warning << '\n';
  } else {
    std::cout << "greška: " << result.input_path << ": " << result.error << std::endl;
  }
}

}  // namespace

// velmora-sign sign INPUT OUTPUT [options], or INPUT... with --out-dir DIR and/or --suffix
// TEXT: maps the options onto CertConfig and SignConfig and calls sign_pdf (one document) or
// sign_many (a series, one login). Secrets come from VELMORA_PIN / VELMORA_P12_PASS or a
// prompt.
int cmd_sign(const Args& args) {
  Command app("sign",
              "Potpisuje PDF (ULAZ IZLAZ) ili više PDF-ova (ULAZ... uz --out-dir/--suffix).");
  std::vector<std::string> files;
  std::string level = "B-B", tsa, p12, pkcs11, slot, token, cert_id, cert_label, key_label;
  std::string reason, location, contact, field, page, box, stamp_fields, font, network_timeout;
  std::string out_dir, suffix, jobs_text;
  int final_pin_try = 0, json = 0, montenegrin_labels = 0;
  app.add_option("PDF", files, "ulazni PDF i izlazni PDF, ili ulazni PDF-ovi serije")->required();
  app.add_option("--level", level, "PAdES nivo: B-B, B-T, B-LT ili B-LTA (podrazumijevano B-B)");
  app.add_option("--tsa", tsa, "adresa servera vremenskog žiga (TSA)");
  auto* p12_option = app.add_option("--p12", p12, "PKCS#12 fajl (.p12/.pfx) s ključem");
  auto* pkcs11_option = app.add_option("--pkcs11", pkcs11, "PKCS#11 modul tokena ili kartice");
  auto* slot_option = app.add_option("--slot", slot, "redni broj slota (od 0)");
  app.add_option("--token", token, "oznaka (label) tokena");
  app.add_option("--cert-id", cert_id, "CKA_ID certifikata, heksadecimalno");
  app.add_option("--cert-label", cert_label, "oznaka certifikata");
  app.add_option("--key-label", key_label, "oznaka privatnog ključa");
  add_single_flag(app, "--final-pin-try", final_pin_try,
                  "pokušaj prijavu i kad token dozvoljava još samo jedan pokušaj PIN-a");
  app.add_option("--reason", reason, "razlog potpisa");
  app.add_option("--location", location, "mjesto potpisa");
  app.add_option("--contact", contact, "kontakt potpisnika");
  auto* field_option =
      app.add_option("--field", field, "ime polja potpisa (postojeće prazno polje ili osnova)");
  auto* page_option = app.add_option("--page", page, "stranica vidljivog potpisa (od 1)");
  auto* box_option = app.add_option("--box", box, "pravougaonik X0,Y0,X1,Y1 u PDF tačkama");
  auto* stamp_option =
      app.add_option("--stamp-fields", stamp_fields, "stavke pečata, STAVKA,STAVKA,...");
  add_single_flag(app, "--stamp-montenegrin", montenegrin_labels,
                  "natpisi pečata na crnogorskom („Digitalno potpisao“, „Datum“ …)");
  app.add_option("--font", font, "TrueType font pečata");
  auto* timeout_option = app.add_option("--network-timeout", network_timeout,
                                        "sekunde za sav mrežni rad jednog potpisa (60)");
  auto* out_dir_option =
      app.add_option("--out-dir", out_dir, "folder za potpisane kopije (serija dokumenata)");
  auto* suffix_option =
      app.add_option("--suffix", suffix, "dodatak imenu potpisane kopije, npr. _potpisan");
  auto* jobs_option = app.add_option(
      "--jobs", jobs_text, "dokumenata istovremeno u seriji (podrazumijevano: broj jezgara)");
  add_single_flag(app, "--json", json, "jedan JSON objekat po dokumentu, po redu");
  if (const auto status = parse_command(app, args)) return *status;

  const bool series = out_dir_option->count() > 0 || suffix_option->count() > 0;
  if (!series && (files.size() != 2 || jobs_option->count() > 0 || json > 0)) return usage();
  if (series && suffix_option->count() > 0 && suffix.empty()) return usage();
  if (p12_option->count() == pkcs11_option->count()) return usage();
  if (page_option->count() != box_option->count()) return usage();
  int jobs = 0;
  if (jobs_option->count() > 0) {
    const auto count = parse_count(jobs_text);
    if (!count || *count < 1) return usage();
    jobs = *count;
  }

  pades_core::CertConfig cert;
  if (p12_option->count() > 0) {
    cert.mode = "pkcs12";
    cert.pkcs12_file = p12;
    cert.pkcs12_pass = read_secret("VELMORA_P12_PASS", "Lozinka PKCS#12 fajla: ");
  } else {
    cert.mode = "pkcs11";
    cert.pkcs11_lib = pkcs11;
    if (slot_option->count() > 0) {
      cert.slot_index = parse_count(slot);
      if (!cert.slot_index) return usage();
    }
    cert.token_label = token;
    cert.cert_id_hex = cert_id;
    cert.cert_label = cert_label;
    cert.key_label = key_label;
    cert.allow_final_pin_try = final_pin_try > 0;
  }
  // Both PINs leave the environment at once, whatever the key source.
  std::optional<std::string> env_pin = take_env_secret("VELMORA_PIN");
  std::optional<std::string> env_sign_pin = take_env_secret("VELMORA_SIGN_PIN");
  if (cert.mode == "pkcs11") {
    const auto state = token_state(cert);
    if (state) warn_about_pin(*state, final_pin_try > 0);
    // No PIN is asked for when the token would refuse the login anyway (the signing says why),
    // nor on a PIN-pad reader.
    const bool ask = !state || !(state->pin_locked ||
                                 (state->pin_final_try && final_pin_try == 0) || state->pin_pad);
    if (env_pin)
      cert.user_pin = *env_pin;
    else if (ask)
      cert.user_pin = prompt_secret("PIN tokena: ");
    if (state && state->pin_pad) std::cerr << "Unesite PIN na čitaču kartica\n";

    // A key that demands its own PIN for each signature: VELMORA_SIGN_PIN, else VELMORA_PIN,
    // else a prompt naming the token and the certificate (for every document of a series).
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
  sign.pades_level = level;
  sign.tsa_url = tsa;
  if (field_option->count() > 0) sign.field_name = field;
  sign.reason = reason;
  sign.location = location;
  sign.contact = contact;
  sign.font_path = font;
  if (timeout_option->count() > 0) {
    const auto seconds = parse_count(network_timeout);
    if (!seconds || *seconds < 1) return usage();
    sign.network_timeout_s = *seconds;
  }
  if (stamp_option->count() > 0) sign.stamp_fields = split_commas(stamp_fields);
  sign.stamp_labels_montenegrin = montenegrin_labels > 0;
  // Labels belong to the stamp's items: the fixed English text has none to translate.
  if (sign.stamp_labels_montenegrin && !sign.stamp_fields)
    sign.stamp_fields.emplace(pades_core::STAMP_FIELDS_DEFAULT.begin(),
                              pades_core::STAMP_FIELDS_DEFAULT.end());
  // An encrypted input that needs a password to be opened; never asked on the command line.
  if (std::optional<std::string> pdf_pass = take_env_secret("VELMORA_PDF_PASS")) {
    sign.pdf_password = *pdf_pass;
    wipe_secret(*pdf_pass);
  }
  // --field naming an empty signature field of the input signs that field where its widget
  // stands; any other name is the base of a new field's name. In a series the documents differ,
  // so there the name is always a base.
  if (field_option->count() > 0 && !series)
    for (const auto& empty_field : pades_core::empty_signature_fields(files[0], sign.pdf_password))
      if (empty_field.name == field) sign.existing_field = empty_field.name;
  sign.visible = box_option->count() > 0 || !sign.existing_field.empty();
  if (box_option->count() > 0) {
    const auto page_number = parse_count(page);
    sign.box = parse_box(box);
    if (!page_number || *page_number < 1 || !sign.box) return usage();
    sign.on_page = *page_number - 1;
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
    if (!series) {
      const pades_core::SignResult result = pades_core::sign_pdf(files[0], files[1], cert, sign);
      for (const std::string& warning : result.warnings)
        std::cerr << "Upozorenje: " << warning << '\n';
      return 0;
    }
    std::vector<std::string> outputs;
    for (const std::string& input : files) outputs.push_back(output_for(input, out_dir, suffix));
    if (!out_dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(path_from_utf8(out_dir), ec);
    }
    pades_core::BatchOptions options;
    options.jobs = jobs;
    options.finished = [&](size_t, const pades_core::BatchFileResult& result) {
      print_result(result, json > 0);
    };
    const auto results = pades_core::sign_many(files, outputs, cert, sign, options);
    size_t failed = 0;
    for (const auto& result : results) failed += result.ok ? 0 : 1;
    if (!json)
      std::cerr << "Potpisano " << results.size() - failed << " od " << results.size()
                << " dokumenata.\n";
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    // The wrong PIN is gone with this process; the user learns how many tries remain.
    if (cert.mode == "pkcs11" && wrong_pin(e.what())) tell_remaining_tries(cert);
    throw;
  }
}
