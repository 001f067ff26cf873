#include "pades_core/extension.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "engine/base/ossl.h"
#include "engine/net/certificate_links.h"
#include "engine/net/revocation_collector.h"
#include "engine/net/rfc3161_timestamper.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/sign/ltv_updates.h"
#include "engine/sign/read_back.h"
#include "engine/verify/signature_reader.h"
#include "engine/verify/signature_verifier.h"
#include "pades_core/errors.h"
#include "src/pipeline.h"

namespace pades_core {

namespace {

void stop_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load())
    throw SigningCancelled("Proširivanje potpisanog dokumenta je prekinuto.");
}

engine::Bytes der_of(CMS_ContentInfo* cms) {
  unsigned char* out = nullptr;
  const int length = i2d_CMS_ContentInfo(cms, &out);
  if (length <= 0)
    throw PdfSigningError("Potpis (CMS) se ne može zapisati: " + ossl::drain_errors());
  engine::Bytes der(out, out + length);
  OPENSSL_free(out);
  return der;
}

// What the document holds: the CMS of every signature and document time-stamp (each
// dictionary once, however many fields share it) and its /DSS data.
struct SignedDocument {
  std::vector<engine::Bytes> signatures;
  engine::ValidationData kept;
};

// Reads the document and judges its signatures offline; one that does not hold is refused,
// since extending it would not repair it.
SignedDocument read_signed(const std::string& path, const ExtendConfig& config) {
  const engine::SignatureReader reader(path, config.pdf_password);
  engine::TrustSettings trust;
  trust.system_store = config.system_trust;
  trust.anchor_files = config.trust_files;
  engine::SignatureVerifier verifier(reader, trust, false);

  SignedDocument doc;
  std::set<QPDFObjGen> seen;
  std::string refused;
  for (const engine::EmbeddedSignature& sig : reader.signatures()) {
    QPDFObjectHandle dictionary = sig.dictionary();
    if (dictionary.isIndirect() && !seen.insert(dictionary.getObjGen()).second) continue;
    const engine::Verification v = verifier.verify(sig);
    if (v.verdict.indication == engine::Indication::TotalFailed) {
      const std::string what = sig.is_document_timestamp() ? "Vremenski žig dokumenta" : "Potpis";
      refused += (refused.empty() ? "" : " ") + what + " „" + sig.field_name() +
                 "“ nije ispravan (" + v.verdict.sub_indication + "): " + v.verdict.explanation;
      continue;
    }
    engine::CmsPtr cms = sig.contents_cms();
    doc.signatures.push_back(der_of(cms.get()));
  }
  if (!refused.empty())
    throw ExtensionRefused(refused +
                           " Dodavanje podataka za provjeru ne popravlja neispravan potpis, pa "
                           "dokument nije proširen.");
  if (doc.signatures.empty())
    throw ExtensionRefused(
        "Dokument nije elektronski potpisan: nema potpisa kojem bi se dodali podaci za "
        "dugoročnu provjeru.");

  engine::RevocationPool dss = engine::read_dss(reader.document());
  for (const auto& cert : dss.certificates)
    doc.kept.certificates.push_back(engine::cert_der(cert.get()));
  doc.kept.ocsp_responses = std::move(dss.ocsp_responses);
  doc.kept.crls = std::move(dss.crls);
  return doc;
}

}  // namespace

ExtendResult extend_pdf(const std::string& input_path, const std::string& output_path,
                        const ExtendConfig& config) {
  _refuse_same_file(input_path, output_path);
  const std::string level = _normalize_level(config.level);
  const LevelNeeds needs = _level_needs(level);
  if (!needs.validation_data)
    throw ConfigError(
        "Potpisani dokument se proširuje samo na nivo B-LT ili B-LTA (zadato: " + level + ").");
  if (needs.archive_timestamp && config.tsa_url.empty())
    throw ConfigError("PAdES nivo " + level + " zahtijeva TSA URL (kvalifikovani vremenski žig).");
  engine::HttpLimits network;
  network.deadline = std::chrono::steady_clock::now() +
                     std::chrono::seconds(std::max(1, config.network_timeout_s));
  network.cancel = config.cancel.get();

  const SignedDocument doc = read_signed(input_path, config);
  ExtendResult result;
  result.signatures = doc.signatures.size();

  engine::RevocationCollector collector(network);
  const engine::ValidationData data = collector.collect_all(doc.signatures, doc.kept);
  stop_if_cancelled(network.cancel);

  engine::FilePtr input(engine::open_file(input_path, "rb"));
  if (!input)
    throw PdfSigningError("Ne mogu otvoriti ulazni fajl '" + input_path +
                          "': " + std::strerror(errno));
  engine::AtomicOutput output(output_path);
  engine::stream_prefix(input.get(), engine::file_size_of(input.get()),
                        [&](std::span<const unsigned char> chunk) { output.write(chunk); });
  input.reset();

  if (!data.certificates.empty() || !data.ocsp_responses.empty() || !data.crls.empty()) {
    engine::append_dss_update(output, data, config.pdf_password);
    result.certificates_added = data.certificates.size();
    result.ocsp_responses_added = data.ocsp_responses.size();
    result.crls_added = data.crls.size();
  }
  std::vector<engine::SignaturePlace> written;
  std::shared_ptr<engine::Rfc3161Timestamper> timestamper;
  if (needs.archive_timestamp) {
    timestamper = std::make_shared<engine::Rfc3161Timestamper>(config.tsa_url, network);
    written.push_back(engine::append_document_timestamp(output, *timestamper, "ArhivskiZig",
                                                        config.pdf_password));
    result.document_timestamp_added = true;
    result.warnings = timestamper->warnings();
  }
  // Nothing is committed that a reader would not accept: the finished file is read back.
  output.finish_writing();
  engine::check_written_signatures(output.temp_path(), output.size(), written);
  stop_if_cancelled(network.cancel);
  output.commit();
  return result;
}

}  // namespace pades_core
