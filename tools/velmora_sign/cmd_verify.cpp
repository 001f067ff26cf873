// velmora-sign verify FILE [--json] [--trust FILE.pem]... [--no-system-trust] [--offline]
// [--report-xml OUT.xml]: the signatures of a PDF and their verdicts, as JSON or as a readable
// summary, and on request their validation report (ETSI TS 119 102-2 XML). Exit status: 0 when
// every signature is TOTAL-PASSED (or there are none), 1 when any is TOTAL-FAILED, 3 when none
// failed but some are INDETERMINATE, 2 for an unreadable file or unusable arguments.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "commands.h"
#include "pades_core/errors.h"
#include "pades_core/form_field_layers.h"
#include "pades_core/signature_info.h"
#include "pades_core/validation_report.h"
#include "secret_prompt.h"

namespace {

using pades_core::SignatureInfo;

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_sequence(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned min = 0;
  unsigned value = 0;
  if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80, value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800, value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (value < min || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  return length;
}

// A JSON string; bytes that are not UTF-8 (a PDF name may hold any) become U+FFFD.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t length = utf8_sequence(s, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      static const char* kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out.append(s, i, length);
    }
    i += length;
  }
  return out + "\"";
}

std::string json_record(const SignatureInfo& info) {
  std::ostringstream out;
  std::string names;
  for (const auto& [key, value] : info.signer_full)
    names += (names.empty() ? "" : ", ") + json_string(key) + ": " + json_string(value);
  const auto text = [](const char* key, const std::string& value) {
    return std::string("\"") + key + "\": " + json_string(value);
  };
  out << "{" << text("field", info.field) << ", " << text("signer", info.signer) << ", "
      << text("when", info.when) << ", \"signer_full\": {" << names << "}, "
      << text("issuer", info.issuer) << ", " << text("serial", info.serial) << ", "
      << text("valid_from", info.valid_from) << ", " << text("valid_to", info.valid_to) << ", "
      << text("algo", info.algo) << ", " << text("subfilter", info.subfilter) << ", "
      << "\"has_timestamp\": " << (info.has_timestamp ? "true" : "false") << ", "
      << text("ts_time", info.ts_time) << ", " << text("reason", info.reason) << ", "
      << text("location", info.location) << ", " << text("contact", info.contact) << ", "
      << "\"covers_whole_doc\": "
      << (info.covers_whole_doc ? (*info.covers_whole_doc ? "true" : "false") : "null") << ", "
      << "\"intact\": " << (info.intact ? "true" : "false") << ", "
      << "\"signature_valid\": " << (info.signature_valid ? "true" : "false") << ", "
      << text("modification", info.modification) << ", "
      << "\"timestamp_valid\": "
      << (info.timestamp_valid ? (*info.timestamp_valid ? "true" : "false") : "null") << ", "
      << text("timestamp_detail", info.timestamp_detail) << ", " << text("coverage", info.coverage)
      << ", " << text("modification_detail", info.modification_detail) << ", "
      << "\"trusted\": " << (info.trusted ? "true" : "false") << ", "
      << text("revocation", info.revocation) << ", " << text("indication", info.indication) << ", "
      << text("sub_indication", info.sub_indication) << ", "
      << text("explanation", info.explanation) << "}";
  return out.str();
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
  std::cout << file << ": Broj potpisa: " << records.size() << "\n";
  for (size_t i = 0; i < records.size(); ++i) {
    const SignatureInfo& info = records[i];
    const auto line = [](const char* label, const std::string& value) {
      if (!value.empty()) std::cout << "  " << label << ": " << value << "\n";
    };
    std::cout << "\nPotpis " << i + 1 << "\n";
    line("Ocjena", pades_core::verdict_headline(info));
    line("Rezultat",
         info.indication + (info.sub_indication.empty() ? "" : " / " + info.sub_indication));
    line("Objašnjenje", info.explanation);
    line("Polje potpisa", info.field);
    line("Vlasnik (CN)", info.signer);
    line("Organizacija", name_part(info, "organization_name"));
    line("Država", name_part(info, "country_name"));
    line("Serijski br. u imenu", name_part(info, "serial_number"));
    line("Izdavač certifikata", info.issuer);
    line("Serijski broj cert.", info.serial);
    if (!info.valid_from.empty() || !info.valid_to.empty())
      line("Certifikat važi", "od " + info.valid_from + "  do  " + info.valid_to);
    line("Ključ", info.algo);
    line("Vrijeme potpisa", info.when.empty() ? "(nije navedeno)" : info.when);
    line("Vremenski žig (TSA)",
         !info.has_timestamp ? "nema (nivo B-B)"
         : info.timestamp_valid == std::optional(false)
             ? "PAŽNJA: vremenski žig nije ispravan" +
                   (info.timestamp_detail.empty() ? "" : " — " + info.timestamp_detail)
         : info.ts_time.empty() ? "da (kvalifikovano vrijeme)"
                                : info.ts_time);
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
  std::string file;
  bool json = false;
  std::string report_xml;
  pades_core::VerifyOptions options;
  options.offline = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--no-system-trust") {
      options.system_trust = false;
    } else if (arg == "--offline") {
      options.offline = true;
    } else if (arg == "--report-xml") {
      if (i + 1 >= args.size() || !report_xml.empty()) return usage();
      report_xml = args[++i];
    } else if (arg == "--trust") {
      if (i + 1 >= args.size()) return usage();
      const std::string& anchor = args[++i];
      if (!std::ifstream(anchor)) {
        std::cerr << "Ne mogu pročitati fajl pouzdanog korijenskog certifikata: " << anchor << "\n";
        return 2;
      }
      options.trust_files.push_back(anchor);
    } else if (arg.rfind("--", 0) == 0 || !file.empty()) {
      return usage();
    } else {
      file = arg;
    }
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
      std::cout << "[";
      for (size_t i = 0; i < records->size(); ++i)
        std::cout << (i ? ",\n " : "") << json_record((*records)[i]);
      std::cout << "]\n";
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
