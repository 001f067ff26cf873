// velmora-sign verify FILE [--json] [--trust FILE.pem]... [--no-system-trust] [--offline]
// [--report-xml OUT.xml]: the signatures of a PDF and their verdicts, as JSON or as a readable
// summary, and on request their validation report (ETSI TS 119 102-2 XML). Exit status: 0 when
// every signature is TOTAL-PASSED (or there are none), 1 when any is TOTAL-FAILED, 3 when none
// failed but some are INDETERMINATE, 2 for an unreadable file or unusable arguments.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "pades_core/errors.h"
#include "pades_core/form_field_layers.h"
#include "pades_core/record_words.h"
#include "pades_core/signature_info.h"
#include "pades_core/validation_report.h"
#include "secret_prompt.h"

namespace {

using pades_core::SignatureInfo;

// One signature as a JSON object, its fields in this order; bytes that are not UTF-8 (a PDF
// name may hold any) become U+FFFD when it is written.
nlohmann::ordered_json json_record(const SignatureInfo& info) {
  const auto optional_bool = [](const std::optional<bool>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
  };
  nlohmann::ordered_json names = nlohmann::ordered_json::object();
  for (const auto& [key, value] : info.signer_full) names[key] = value;
  nlohmann::ordered_json record;
  record["field"] = info.field;
  record["signer"] = info.signer;
  record["when"] = info.when;
  record["signer_full"] = names;
  record["issuer"] = info.issuer;
  record["serial"] = info.serial;
  record["valid_from"] = info.valid_from;
  record["valid_to"] = info.valid_to;
  record["algo"] = info.algo;
  record["subfilter"] = info.subfilter;
  record["has_timestamp"] = info.has_timestamp;
  record["ts_time"] = info.ts_time;
  record["reason"] = info.reason;
  record["location"] = info.location;
  record["contact"] = info.contact;
  record["covers_whole_doc"] = optional_bool(info.covers_whole_doc);
  record["intact"] = info.intact;
  record["signature_valid"] = info.signature_valid;
  record["modification"] = info.modification;
  record["timestamp_valid"] = optional_bool(info.timestamp_valid);
  record["timestamp_detail"] = info.timestamp_detail;
  record["coverage"] = info.coverage;
  record["modification_detail"] = info.modification_detail;
  record["trusted"] = info.trusted;
  record["revocation"] = info.revocation;
  record["indication"] = info.indication;
  record["sub_indication"] = info.sub_indication;
  record["explanation"] = info.explanation;
  return record;
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string name_part(const SignatureInfo& info, const std::string& key) {
  for (const auto& [name, value] : info.signer_full)
    if (name == key) return value;
  return {};
}

// The labels of the signature details dialog, one line per known value.
void print_summary(const std::string& file, const std::vector<SignatureInfo>& records) {
  if (records.empty()) {
    std::cout << file << ": Dokument nije elektronski potpisan.\n";
    return;
  }
  // Signatures and document time-stamps are counted and numbered apart, as the window does.
  std::cout << file << ": Sadrži: " << pades_core::record_count_words(records) << "\n";
  for (size_t i = 0; i < records.size(); ++i) {
    const SignatureInfo& info = records[i];
    const auto line = [](const char* label, const std::string& value) {
      if (!value.empty()) std::cout << "  " << label << ": " << value << "\n";
    };
    const bool timestamp = pades_core::is_document_timestamp(info);
    std::cout << "\n" << pades_core::record_title(records, i) << "\n";
    line("Ocjena", pades_core::verdict_headline(info));
    line("Rezultat",
         info.indication + (info.sub_indication.empty() ? "" : " / " + info.sub_indication));
    line("Objašnjenje", info.explanation);
    line("Polje potpisa", info.field);
    line(timestamp ? "Izdavač vremenskog žiga" : "Vlasnik (CN)", info.signer);
    line("Organizacija", name_part(info, "organization_name"));
    line("Država", name_part(info, "country_name"));
    line("Serijski br. u imenu", name_part(info, "serial_number"));
    line("Izdavač certifikata", info.issuer);
    line("Serijski broj cert.", info.serial);
    if (!info.valid_from.empty() || !info.valid_to.empty())
      line("Certifikat važi", "od " + info.valid_from + "  do  " + info.valid_to);
    line("Ključ", info.algo);
    line(timestamp ? "Vrijeme žiga" : "Vrijeme potpisa",
         info.when.empty() ? "(nije navedeno)" : pades_core::signing_time_with_zone(info));
    line("Vremenski žig (TSA)",
         !info.has_timestamp ? "nema (nivo B-B)"
         : info.timestamp_valid == std::optional(false)
             ? "PAŽNJA: vremenski žig nije ispravan" +
                   (info.timestamp_detail.empty() ? "" : " — " + info.timestamp_detail)
         : info.ts_time.empty() ? "da (kvalifikovano vrijeme)"
                                : pades_core::timestamp_time_with_zone(info));
    line("Razlog", info.reason);
    line("Lokacija", info.location);
    line("Kontakt", info.contact);
    line("Format", info.subfilter);
    line("Obuhvat", pades_core::coverage_line(info));
    if (info.indication.empty()) continue;
    line("Integritet", info.intact ? "potpisani sadržaj nije mijenjan"
                                   : "PAŽNJA: potpisani sadržaj je izmijenjen");
    line("Vrijednost potpisa", info.signature_valid ? "ispravna" : "NIJE ispravna");
    line("Izmjene nakon potpisivanja", info.modification == "none"      ? "nema"
                                       : info.modification == "allowed" ? "samo dozvoljene"
                                                                        : "NEDOZVOLJENE");
    line("Nedozvoljena izmjena", info.modification_detail);
    line("Lanac certifikata",
         info.trusted ? "vodi do pouzdanog izdavača" : "ne vodi do pouzdanog izdavača");
    line("Opoziv certifikata", info.revocation == "good"      ? "nije opozvan"
                               : info.revocation == "revoked" ? "OPOZVAN"
                                                              : "nepoznato");
  }
}

// The exit status for the verdicts: any TOTAL-FAILED gives 1, else any other than
// TOTAL-PASSED gives 3, else 0.
int exit_status(const std::vector<SignatureInfo>& records) {
  int status = 0;
  for (const SignatureInfo& info : records) {
    if (info.indication == "TOTAL-FAILED") return 1;
    if (info.indication != "TOTAL-PASSED") status = 3;
  }
  return status;
}

// True when `file` cannot be read because it needs a password that `password` is not: the
// document is opened once more, only to tell that case from a damaged file.
bool needs_password(const std::string& file, const std::string& password) {
  try {
    const pades_core::FormFieldLayers probe(file, password);
  } catch (const pades_core::PdfPasswordError&) {
    return true;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace

int cmd_verify(const Args& args) {
  Command app("verify", "Čita potpise PDF-a i provjerava ih.");
  std::string file;
  int json = 0, no_system_trust = 0, offline = 0;
  std::string report_xml;
  pades_core::VerifyOptions options;
  options.offline = false;
  app.add_option("PDF", file, "PDF čiji se potpisi provjeravaju")->required();
  add_single_flag(app, "--json", json, "potpisi kao JSON niz");
  app.add_option("--trust", options.trust_files,
                 "PEM fajl pouzdanog korijenskog certifikata (može više puta)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_single_flag(app, "--no-system-trust", no_system_trust, "bez pouzdanih certifikata sistema");
  add_single_flag(app, "--offline", offline, "bez mreže (OCSP, CRL, caIssuers)");
  app.add_option("--report-xml", report_xml,
                 "izvještaj o validaciji (ETSI TS 119 102-2, XML) u ovaj fajl");
  if (const auto status = parse_command(app, args)) return *status;
  options.system_trust = no_system_trust == 0;
  options.offline = offline > 0;
  for (const std::string& anchor : options.trust_files)
    if (!std::ifstream(path_from_utf8(anchor))) {
      std::cerr << "Ne mogu pročitati fajl pouzdanog korijenskog certifikata: " << anchor << "\n";
      return 2;
    }
  if (file.empty()) return usage();
  // An encrypted file that needs a password to be opened.
  if (std::optional<std::string> pdf_pass = take_env_secret("VELMORA_PDF_PASS")) {
    options.pdf_password = *pdf_pass;
    wipe_secret(*pdf_pass);
  }

  bool xref_rebuilt = false;
  const auto records = pades_core::verify_pdf(file, options, xref_rebuilt);
  const bool locked = !records && needs_password(file, options.pdf_password);
  wipe_secret(options.pdf_password);
  // Apart from the JSON, which stays machine-readable.
  if (xref_rebuilt) (json ? std::cerr : std::cout) << pades_core::kXrefRebuiltNotice << "\n";
  if (json) {
    if (!records) {
      std::cout << "null\n";
    } else {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const SignatureInfo& info : *records) list.push_back(json_record(info));
      std::cout << json_text(list) << "\n";
    }
  } else if (records) {
    print_summary(file, *records);
  }
  if (!records && locked) {
    std::cerr << "PdfPasswordError: Dokument je zaštićen lozinkom, a lozinka nije data ili nije "
                 "tačna — zadaje se promjenljivom okruženja VELMORA_PDF_PASS: "
              << file << "\n";
    return 2;
  }
  if (!records) {
    std::cerr << "PdfReadError: Ne mogu pročitati podatke o potpisima iz ovog dokumenta: " << file
              << "\n";
    return 2;
  }
  if (!report_xml.empty()) {
    if (records->empty()) {
      std::cerr
          << "Dokument nije elektronski potpisan, pa izvještaj o validaciji nije napravljen.\n";
      return 2;
    }
    try {
      pades_core::write_validation_report(report_xml, *records);
    } catch (const std::exception& e) {
      std::cerr << pades_core::error_text(e) << "\n";
      return 2;
    }
  }
  return exit_status(*records);
}
