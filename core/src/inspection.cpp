#include "src/inspection.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine/base/civil_time.h"
#include "engine/base/x509_reader.h"
#include "engine/verify/signature_reader.h"
#include "engine/verify/signature_verifier.h"
#include "pades_core/signature_info.h"

namespace pades_core {

namespace {

int days_in_month(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month0 == 1 && leap ? 29 : kDays[month0];
}

// One protected step: whatever it raises is swallowed, and the fields it has set so far keep
// their values.
void step(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

std::string fmt_optional(const std::optional<std::tm>& value) {
  return value ? _fmt_dt(*value) : std::string();
}

// "UTC" for offset 0, else "UTC+02:00", "UTC-05:30".
std::string zone_name(int offset_minutes) {
  if (offset_minutes == 0) return "UTC";
  const int size = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char buf[32];
  std::snprintf(buf, sizeof buf, "UTC%c%02d:%02d", offset_minutes < 0 ? '-' : '+', size / 60,
                size % 60);
  return buf;
}

SignatureInfo read_one(const engine::EmbeddedSignature& sig) {
  SignatureInfo info;
  info.field = sig.field_name();

  engine::X509Ptr cert;
  step([&] { cert = sig.signer_certificate(); });
  if (cert) {
    const X509* c = cert.get();
    step([&] {
      NameParts subject = subject_parts(c);
      std::string common_name = name_value(subject, "common_name");
      info.signer_full = std::move(subject);
      info.signer = std::move(common_name);
    });
    step([&] {
      const NameParts issuer = issuer_parts(c);
      const std::string common_name = name_value(issuer, "common_name");
      info.issuer = !common_name.empty() ? common_name : name_value(issuer, "organization_name");
    });
    step([&] { info.serial = serial_hex(c); });
    step([&] {
      info.valid_from = fmt_optional(not_before_utc(c));
      info.valid_to = fmt_optional(not_after_utc(c));
    });
    step([&] { info.algo = public_key_algorithm(c); });
  }
  step([&] {
    if (auto when = sig.self_reported_time()) {
      info.when = _fmt_dt(when->local);
      if (!info.when.empty() && when->utc_offset_minutes)
        info.when_zone = zone_name(*when->utc_offset_minutes);
    }
  });
  step([&] {
    if (sig.has_timestamp_token()) info.has_timestamp = true;
  });
  step([&] {
    if (auto time = sig.timestamp_time()) {
      info.has_timestamp = true;
      info.ts_time = _fmt_dt(*time);
    }
  });
  step([&] {
    for (auto [key, field] :
         {std::pair{"/Reason", &info.reason}, std::pair{"/Location", &info.location},
          std::pair{"/ContactInfo", &info.contact}, std::pair{"/SubFilter", &info.subfilter}}) {
      if (auto text = sig.entry_text(key)) *field = std::move(*text);
    }
  });
  return info;
}

// A short key for a long text.
std::string text_digest(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return text;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The verifier's answers; coverage counts as whole only for an intact, valid signature.
void add_verification(SignatureInfo& info, const engine::Verification& v) {
  if (v.coverage) {
    std::string level = engine::coverage_name(*v.coverage);
    info.covers_whole_doc =
        level.find("ENTIRE") != std::string::npos && v.intact && v.signature_valid;
    for (char& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    info.coverage = std::move(level);
  }
  info.intact = v.intact;
  info.signature_valid = v.signature_valid;
  info.modification = engine::modification_name(v.modification);
  info.modification_detail = v.modification_detail;
  info.timestamp_valid = v.timestamp_valid;
  info.timestamp_detail = v.timestamp_detail;
  // A time-stamp that does not hold gives no time.
  if (v.timestamp_valid && !*v.timestamp_valid) info.ts_time.clear();
  info.trusted = v.trusted;
  info.revocation = engine::revocation_name(v.revocation);
  info.indication = engine::indication_name(v.verdict.indication);
  info.sub_indication = v.verdict.sub_indication;
  info.explanation = v.verdict.explanation;
  info.facts = v.facts;
}

// A PDF date as seconds since 1970 UTC; a date without a zone is taken as UTC.
std::int64_t utc_seconds(const engine::PdfDate& date) {
  return engine::utc_seconds_of(date.local) -
         std::int64_t{60} * date.utc_offset_minutes.value_or(0);
}

}  // namespace

std::string _fmt_dt(const std::tm& value) {
  const int year = value.tm_year + 1900;
  if (value.tm_year > 9999 - 1900 || year < 0 || value.tm_mon < 0 || value.tm_mon > 11 ||
      value.tm_mday < 1 || value.tm_mday > days_in_month(year, value.tm_mon) || value.tm_hour < 0 ||
      value.tm_hour > 23 || value.tm_min < 0 || value.tm_min > 59 || value.tm_sec < 0 ||
      value.tm_sec > 60)
    return "";
  char buf[80];  // room for any int, though the checks above keep it at 21
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d. %02d:%02d:%02d", value.tm_mday, value.tm_mon + 1,
                year, value.tm_hour, value.tm_min, value.tm_sec);
  return buf;
}

std::string verdict_headline(const SignatureInfo& info) {
  if (info.facts.document_timestamp) {
    if (info.indication == "TOTAL-PASSED") return "Vremenski žig dokumenta je ispravan";
    if (info.indication == "TOTAL-FAILED")
      return info.intact && info.signature_valid && info.modification == "disallowed"
                 ? "PAŽNJA: dokument je izmijenjen nakon vremenskog žiga"
                 : "Vremenski žig dokumenta nije ispravan";
    if (info.indication == "INDETERMINATE") return "Izdavača vremenskog žiga nije moguće potvrditi";
    return "";
  }
  if (info.indication == "TOTAL-PASSED") return "Potpis je ispravan";
  if (info.indication == "TOTAL-FAILED")
    return info.intact && info.signature_valid && info.modification == "disallowed"
               ? "PAŽNJA: dokument je izmijenjen nakon potpisivanja"
               : "Potpis nije ispravan";
  // Only the revocation status is unknown: the signature itself holds.
  if (info.indication == "INDETERMINATE" && info.sub_indication == "TRY_LATER")
    return "Potpis je ispravan, ali opoziv certifikata nije provjeren";
  if (info.sub_indication == "CRYPTO_CONSTRAINTS_FAILURE_NO_POE")
    return "Potpis koristi algoritam koji više nije dovoljno siguran";
  if (info.indication == "INDETERMINATE") return "Identitet potpisnika nije moguće potvrditi";
  return "";
}

std::string coverage_line(const SignatureInfo& info) {
  bool whole = false;
  if (!info.coverage.empty())
    whole = info.coverage == "entire_file" || info.coverage == "entire_revision";
  else if (info.covers_whole_doc)
    whole = *info.covers_whole_doc;
  else
    return "";
  return whole ? "potpis pokriva cijeli dokument (te revizije)"
               : "PAŽNJA: potpis ne pokriva cijeli dokument";
}

std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path) {
  return verify_pdf(path, VerifyOptions{});
}

std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path,
                                                     const VerifyOptions& options) {
  bool xref_rebuilt = false;
  return verify_pdf(path, options, xref_rebuilt);
}

std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path, bool& xref_rebuilt) {
  return verify_pdf(path, VerifyOptions{}, xref_rebuilt);
}

std::optional<std::vector<SignatureInfo>> verify_pdf(const std::string& path,
                                                     const VerifyOptions& options,
                                                     bool& xref_rebuilt) {
  std::optional<std::vector<SignatureInfo>> result;
  xref_rebuilt = false;
  try {
    const engine::SignatureReader reader(path, options.pdf_password);
    xref_rebuilt = reader.xref_rebuilt();
    engine::TrustSettings trust;
    trust.system_store = options.system_trust;
    trust.anchor_files = options.trust_files;
    engine::SignatureVerifier verifier(reader, trust, !options.offline);
    std::vector<SignatureInfo> records;
    // Fields that share one signature dictionary share its record: each is read and verified
    // once, however many fields point at it.
    // Direct dictionaries count as the same when their text is (by its digest).
    std::map<std::string, SignatureInfo> done;
    for (const engine::EmbeddedSignature& sig : reader.signatures()) {
      QPDFObjectHandle dictionary = sig.dictionary();
      const std::string id = dictionary.isIndirect()
                                 ? dictionary.getObjGen().unparse(' ')
                                 : "=" + text_digest(dictionary.unparseResolved());
      if (auto it = done.find(id); it != done.end()) {
        SignatureInfo copy = it->second;
        copy.field = sig.field_name();
        records.push_back(std::move(copy));
        continue;
      }
      SignatureInfo info = read_one(sig);
      add_verification(info, verifier.verify(sig));
      step([&] {
        if (auto when = sig.self_reported_time()) info.facts.signing_time = utc_seconds(*when);
      });
      done.emplace(id, info);
      records.push_back(std::move(info));
    }
    result = std::move(records);
  } catch (...) {
    result.reset();
  }
  // Failures inside the steps leave OpenSSL errors behind; the caller's queue stays clean.
  ERR_clear_error();
  return result;
}

}  // namespace pades_core
