#include "src/pipeline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "engine/base/utf8_path.h"
#include "engine/net/revocation_collector.h"
#include "engine/net/rfc3161_timestamper.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/form_fields.h"
#include "engine/pdf/pdf_document.h"
#include "engine/sign/input_copy.h"
#include "engine/sign/pdf_signer.h"
#include "pades_core/pades_core.h"
#include "src/deferred_signer.h"
#include "src/stamp.h"

namespace pades_core {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

engine::FilePtr open_input(const std::string& path) {
  engine::FilePtr in(engine::open_file(path, "rb"));
  if (!in)
    throw PdfSigningError("Ne mogu otvoriti ulazni fajl '" + path + "': " + std::strerror(errno));
  return in;
}

// A signing the user has stopped goes no further; what it wrote so far is discarded.
void stop_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
}

// One attempt: read the input in the given mode, write the signed copy beside the output and
// move it into place only when it is complete and the signing was not stopped meanwhile; or,
// with `uncommitted`, leave the complete copy there for the caller to move into place.
// The input's bytes go into the output on a second thread while qpdf reads the document (unless
// documents are signed side by side); a failure on either side stops the copy, and the
// temporary file goes with the output.
void attempt(const std::string& input_path, const std::string& output_path, engine::ParseMode mode,
             engine::PdfSigner& signer, const std::string& password,
             const std::atomic<bool>* cancel, bool copy_while_reading,
             std::unique_ptr<engine::AtomicOutput>* uncommitted) {
  engine::FilePtr input = open_input(input_path);
  auto output = std::make_unique<engine::AtomicOutput>(output_path);
  std::optional<engine::BackgroundCopy> copy;
  if (copy_while_reading) copy.emplace(input_path, *output, cancel);
  auto doc = engine::PdfDocument::open(input_path, input.get(), mode, true, password);
  if (copy)
    signer.sign_and_write(*doc, *copy, *output);
  else
    signer.sign_and_write(*doc, input.get(), *output);
  stop_if_cancelled(cancel);
  if (uncommitted != nullptr) {
    *uncommitted = std::move(output);
    return;
  }
  // The document's objects are let go on a thread of their own while the output is moved into
  // place (the sync to disk is waited for, the folder synced).
  std::jthread release([released = std::move(doc)]() mutable { released.reset(); });
  output->commit();
}

std::optional<std::string> non_empty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

std::string _normalize_level(const std::string& level) {
  std::string s;
  for (unsigned char c : level) s += static_cast<char>(std::toupper(c));
  for (size_t at; (at = s.find("PADES")) != std::string::npos;) s.erase(at, 5);
  auto strip = [](char c) { return c == '-' || c == '_' || c == ' '; };
  while (!s.empty() && strip(s.front())) s.erase(s.begin());
  while (!s.empty() && strip(s.back())) s.pop_back();
  return s.empty() ? "B-B" : s;
}

LevelNeeds _level_needs(const std::string& level) {
  if (level == "B-T") return {true, false, false};
  if (level == "B-LT") return {true, true, false};
  if (level == "B-LTA") return {true, true, true};
  return {};
}

std::set<std::string> _existing_field_names(const std::string& input_path,
                                            const std::string& password) {
  std::set<std::string> names;
  try {
    engine::FilePtr input = open_input(input_path);
    auto doc = engine::PdfDocument::open(input_path, input.get(), engine::ParseMode::Lenient, false,
                                         password);
    doc->for_each_signature_field([&](const engine::SignatureFieldItem& item) {
      if (!item.name.empty()) names.insert(item.name);
    });
  } catch (...) {
    // Unreadable fields count as absent: the names read so far stay.
  }
  return names;
}

std::string _unique_field_name(const std::string& input_path, const std::string& base,
                               const std::string& password) {
  return engine::free_field_name(_existing_field_names(input_path, password), base);
}

bool _is_strict_read_failure(const std::exception& e) {
  if (auto* own = dynamic_cast<const Error*>(&e)) {
    if (own->kind() == "PdfStrictReadError") return true;
    // Failures of the key, the time-stamp authority or the revocation sources are never a
    // reading failure, whatever their text holds (a TSA address may well contain "hybrid").
    const std::string kind = own->kind();
    if (kind == "TimestampError" || kind == "RevocationError" || kind == "Pkcs11Error" ||
        kind == "Pkcs12Error" || kind == "ConfigError" || kind == "SigningCancelled")
      return false;
  }
  const std::string message = lower(e.what());
  return message.find("hybrid") != std::string::npos ||
         message.find("strict mode") != std::string::npos ||
         message.find("clobber") != std::string::npos;
}

void _refuse_same_file(const std::string& input_path, const std::string& output_path) {
  std::error_code ec;
  if (std::filesystem::equivalent(engine::utf8_path(input_path), engine::utf8_path(output_path),
                                  ec))
    throw ConfigError("Izlazni fajl je isti kao ulazni PDF ('" + output_path +
                      "'); potpisana kopija se čuva pod drugim imenom, a ulazni fajl ostaje "
                      "nepromijenjen.");
}

SigningPlan _plan_signing(const SignConfig& sign) {
  SigningPlan plan;
  plan.level = _normalize_level(sign.pades_level);
  plan.needs = _level_needs(plan.level);
  if (plan.needs.timestamp && sign.tsa_url.empty())
    throw ConfigError("PAdES nivo " + plan.level +
                      " zahtijeva TSA URL (kvalifikovani vremenski žig).");
  if (!sign.existing_field.empty() && sign.box)
    throw ConfigError("Polje potpisa „" + sign.existing_field +
                      "“ već postoji u dokumentu i njegovo mjesto je zadato; mjesto potpisa "
                      "(--box) se uz postojeće polje ne navodi.");
  // Into an existing empty field by its own name; else a new field whose name is chosen on
  // the document being signed: the first free one after the requested name's prefix.
  plan.into_existing = !sign.existing_field.empty();
  plan.field_name = plan.into_existing ? sign.existing_field : sign.field_name;
  return plan;
}

bool _stamp_planned(const SignConfig& sign, const SigningPlan& plan) {
  return (plan.into_existing && sign.visible) || (sign.visible && sign.box);
}

std::optional<engine::StampStyle> _plan_stamp(const engine::Signer& signer, const SignConfig& sign,
                                              const SigningPlan& plan) {
  if (_stamp_planned(sign, plan)) return _build_stamp_style(signer, sign);
  return std::nullopt;
}

SignResult _sign_document(const std::string& input_path, const std::string& output_path,
                          const SigningPlan& plan, engine::Signer& key,
                          const std::optional<engine::StampStyle>& stamp, const SignConfig& sign,
                          std::shared_ptr<engine::ValidationCache> cache,
                          std::unique_ptr<engine::AtomicOutput>* uncommitted) {
  _refuse_same_file(input_path, output_path);
  // One time budget for all network work of this signing.
  engine::HttpLimits network;
  network.deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, sign.network_timeout_s));
  network.cancel = sign.cancel.get();
  std::shared_ptr<engine::Rfc3161Timestamper> timestamper;
  if (plan.needs.timestamp)
    timestamper = std::make_shared<engine::Rfc3161Timestamper>(sign.tsa_url, network);

  std::shared_ptr<engine::ValidationContext> validation_context;
  if (plan.needs.validation_data)
    validation_context = std::make_shared<engine::RevocationCollector>(network, std::move(cache));

  engine::SignatureMetadata metadata;
  metadata.field_name = plan.field_name;
  metadata.embed_validation_data = plan.needs.validation_data;
  metadata.archive_timestamp = plan.needs.archive_timestamp;
  metadata.validation_context = validation_context;
  metadata.reason = non_empty(sign.reason);
  metadata.location = non_empty(sign.location);
  metadata.contact_info = non_empty(sign.contact);

  engine::NewFieldSpec field{plan.field_name, std::nullopt, std::nullopt};
  field.existing = plan.into_existing;
  field.free_name_from_base = !plan.into_existing;
  if (stamp && !field.existing) {
    field.page = sign.on_page;
    field.box = sign.box;
  }
  engine::PdfSigner signer(metadata, key, timestamper, stamp, field);

  stop_if_cancelled(network.cancel);
  try {
    attempt(input_path, output_path, engine::ParseMode::Strict, signer, sign.pdf_password,
            network.cancel, plan.copy_while_reading, uncommitted);
  } catch (const std::exception& e) {
    // Only a reading failure is retried: once the key has signed, a second attempt would sign
    // (and ask the time-stamp authority) again, whatever the failure's text says.
    if (!_is_strict_read_failure(e) || signer.key_used()) throw;
    attempt(input_path, output_path, engine::ParseMode::Lenient, signer, sign.pdf_password,
            network.cancel, plan.copy_while_reading, uncommitted);
  }
  SignResult result;
  if (timestamper) result.warnings = timestamper->warnings();
  return result;
}

SignResult _sign_pdf_with(const std::string& input_path, const std::string& output_path,
                          const CertConfig& cert, const SignConfig& sign,
                          const std::function<BuiltSigner(const CertConfig&)>& build) {
  _refuse_same_file(input_path, output_path);
  const SigningPlan plan = _plan_signing(sign);
  stop_if_cancelled(sign.cancel.get());
  // A key file asks nothing of the user: it is read on a second thread while the document is
  // read, unless the stamp needs its certificate first. A token's key (a PIN, a session) is
  // opened before anything else.
  if (cert.mode == "pkcs12" && !_stamp_planned(sign, plan)) {
    DeferredSigner key(build, cert);
    return _sign_document(input_path, output_path, plan, key, std::nullopt, sign, nullptr);
  }
  BuiltSigner built = build(cert);
  // The session is closed when signing ends, whatever happens; closing never throws.
  CloseAtEnd close_at_end{built};
  const std::optional<engine::StampStyle> stamp = _plan_stamp(*built.signer, sign, plan);
  return _sign_document(input_path, output_path, plan, *built.signer, stamp, sign, nullptr);
}

SignResult sign_pdf(const std::string& input_path, const std::string& output_path,
                    const CertConfig& cert, const SignConfig& sign) {
  return _sign_pdf_with(input_path, output_path, cert, sign, build_signer);
}

SignResult sign_pdf(const std::string& input_path, const std::string& output_path, OpenedKey& key,
                    const SignConfig& sign) {
  if (!key.is_open()) throw ConfigError("Ključ za potpis nije otvoren.");
  _refuse_same_file(input_path, output_path);
  const SigningPlan plan = _plan_signing(sign);
  stop_if_cancelled(sign.cancel.get());
  engine::Signer& signer = *key._parts()->built.signer;
  return _sign_document(input_path, output_path, plan, signer, _plan_stamp(signer, sign, plan),
                        sign, nullptr);
}

}  // namespace pades_core
