/*
 * Writes the results of signature validation as an ETSI validation report in XML. One Writer holds
 * the document and one ObjectTable is shared by all signatures, so an object used by several of
 * them gets a single id. signature_report appends one report element per signature and registers
 * objects in the table as it refers to them; the object list is written last, once the table is
 * complete. Elements come out in the order in which they are added, so the order of the calls is
 * part of the format. Failures to build or write the report are thrown as Error.
 */
#include "pades_core/validation_report.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"
#include "src/libxml_handles.h"

namespace pades_core {

namespace {

// Programs reading the report compare these identifiers character by character, so even a small
// edit changes what the document says.
constexpr const char* kReportNs = "http://uri.etsi.org/19102/v1.4.1#";
constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr const char* kApplied = "urn:etsi:019102:constraintStatus:applied";
constexpr const char* kPoeValidation = "urn:etsi:019102:poetype:validation";
// Our own names for what the schema leaves to the validator: the constraints checked, where a
// validation object came from, the explanation for people.
constexpr const char* kOwnUrn = "urn:velmora:019102:";

// libxml2 takes strings as unsigned char; the cast leaves the bytes as they are.
const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Text that XML 1.0 can carry: bytes that are not UTF-8 and characters XML forbids (control
// characters but tab and line breaks) become U+FFFD.
std::string xml_text(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
    // stray continuation byte.
    size_t length = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more. For "č"
    // (C4 8D) that is 0x04, then 0x04 << 6 | 0x0D = 0x10D.
    std::uint32_t value = length == 1   ? c
                          : length == 2 ? c & 0x1F
                          : length == 3 ? c & 0x0F
                                        : c & 0x07;
    // A sequence cut off by the end of the string is refused here, before the loop would read past
    // it.
    bool ok = length > 0 && i + length <= s.size();
    for (size_t k = 1; ok && k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      value = (value << 6) | (b & 0x3F);
    }
    // The smallest value each length may encode, indexed by length; this refuses overlong forms.
    // C0 80 decodes to 0 with length 2, below 0x80. Length 0 has already made `ok` false, so its
    // entry is never consulted.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && value >= kMin[length] && value <= 0x10FFFF &&
         !(value >= 0xD800 && value <= 0xDFFF) &&
         (value >= 0x20 || value == 0x9 || value == 0xA || value == 0xD) && value != 0xFFFE &&
         value != 0xFFFF;
    if (ok) {
      out.append(s, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text after a broken sequence survives: E2 41 becomes
      // U+FFFD followed by "A".
      ++i;
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends. A 32-byte digest needs 4 * 11 + 1 = 45, and the resize below cuts it
  // to the 44 characters returned. Empty input gives an empty string.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// xs:dateTime in UTC, from seconds since 1970 (days to civil date without the C library's
// thread-unsafe or platform-specific calls).
std::string date_time(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need correcting to keep the time of day
  // positive: -1 gives day -1 and second 86399, that is 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
  // last, so the month formula below needs no leap-year case.
  days += 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. The adjustment for
  // negative days makes the division round down.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The year within the era, 0 to 399, with the leap days taken out before dividing by 365. For
  // seconds = 0, days is 719468, era 4 and doe 135080, which gives yoe 369 and doy 306.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March = 0, so 10 and 11 are January and February. With doy 306, mp is 10,
  // day 1 and month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, hence the extra 1: 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return buf;
}

// The switch has no default, so a compiler can warn when a new kind is left out. Timestamp leaves
// the switch and gets the final return, which also gives the function a result on every path.
const char* object_type(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Certificate:
      return "urn:etsi:019102:validationObject:certificate";
    case ObjectKind::OcspResponse:
      return "urn:etsi:019102:validationObject:OCSPResponse";
    case ObjectKind::Crl:
      return "urn:etsi:019102:validationObject:CRL";
    case ObjectKind::Timestamp:
      break;
  }
  return "urn:etsi:019102:validationObject:timestamp";
}

// Gives the ending that is appended to kOwnUrn in the object's URI element. TrustStore takes the
// final return.
const char* source_name(ObjectSource source) {
  switch (source) {
    case ObjectSource::Document:
      return "source:dss";
    case ObjectSource::Signature:
      return "source:cms";
    case ObjectSource::Fetched:
      return "source:fetched";
    case ObjectSource::TrustStore:
      break;
  }
  return "source:trust-store";
}

// Builds the document; every element in the report's namespace unless told otherwise.
class Writer {
 public:
  // lib_ must stay declared before doc_, since members are initialised in declaration order and
  // doc_ is made through lib_.
  Writer() : lib_(xml::library()), doc_(lib_.new_doc(x("1.0"))) {
    if (!doc_) throw Error("Ne mogu napraviti izvještaj o validaciji (nema memorije)");
    xmlNodePtr root = lib_.new_doc_node(doc_.get(), nullptr, x("ValidationReport"), nullptr);
    if (!root) throw Error("Ne mogu napraviti izvještaj o validaciji (nema memorije)");
    // The root is attached before anything else can fail, so the document owns it and frees it if
    // a later step throws. It starts without a namespace because the declarations need an existing
    // node to sit on; set_ns then puts it into the report's own.
    lib_.set_root_element(doc_.get(), root);
    vr_ = lib_.new_ns(root, x(kReportNs), x("vr"));
    ds_ = lib_.new_ns(root, x(kDsigNs), x("ds"));
    if (!vr_ || !ds_) throw Error("Ne mogu napraviti izvještaj o validaciji (nema memorije)");
    lib_.set_ns(root, vr_);
  }

  xmlNodePtr root() const { return lib_.get_root_element(doc_.get()); }

  // The returned node belongs to the document and is valid only while the Writer lives; callers
  // use it as a parent and never free it. Empty text gives an element without content.
  xmlNodePtr add(xmlNodePtr parent, const char* name, const std::string& text = {},
                 bool dsig = false) {
    // Text goes through the text-child call because that one escapes characters such as "&" and
    // "<"; the plain child call expects its content to be escaped already.
    xmlNodePtr node = text.empty() ? lib_.new_child(parent, dsig ? ds_ : vr_, x(name), nullptr)
                                   : lib_.new_text_child(parent, dsig ? ds_ : vr_, x(name),
                                                         x(xml_text(text).c_str()));
    if (!node) throw Error("Ne mogu napraviti izvještaj o validaciji (nema memorije)");
    return node;
  }

  void attribute(xmlNodePtr node, const char* name, const std::string& value) {
    if (!lib_.new_prop(node, x(name), x(xml_text(value).c_str())))
      throw Error("Ne mogu napraviti izvještaj o validaciji (nema memorije)");
  }

  // `sha256` must be the digest's raw bytes, not hex, since it is base64-encoded as it comes. The
  // holder is in the report's namespace and its two children in the XML signature one. The
  // algorithm is fixed, so other digests cannot be passed here.
  void digest(xmlNodePtr parent, const char* name, const std::string& sha256) {
    xmlNodePtr holder = add(parent, name);
    attribute(add(holder, "DigestMethod", {}, true), "Algorithm", kSha256);
    add(holder, "DigestValue", base64(sha256), true);
  }

  std::string text() const {
    xmlChar* raw = nullptr;
    int size = 0;
    lib_.dump_format_memory_enc(doc_.get(), &raw, &size, "UTF-8", 1);
    // Takes over the buffer before the check, so it is freed on the error path as well.
    const xml::BufferPtr buffer(raw);
    if (!buffer || size <= 0)
      throw Error("Ne mogu napraviti izvještaj o validaciji (zapis XML-a nije uspio)");
    return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(size));
  }

 private:
  const xml::Library& lib_;
  xml::DocPtr doc_;
  xmlNsPtr vr_ = nullptr;
  xmlNsPtr ds_ = nullptr;
};

// Every validation object of the report, each once, named "VO-1", "VO-2", ...
class ObjectTable {
 public:
  // Identity is kind plus digest. The source is not part of it, so an object met first in the
  // document and later in a signature keeps the document as its source.
  std::string id(const ValidationObject& object) {
    const auto key = std::pair{static_cast<int>(object.kind), object.sha256};
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    // The name is tied to the position: "VO-3" is objects_[2]. validation_report_xml rebuilds the
    // names from the index, so entries must not be removed or reordered.
    const std::string name = "VO-" + std::to_string(objects_.size() + 1);
    ids_.emplace(key, name);
    objects_.push_back(object);
    return name;
  }
  const std::vector<ValidationObject>& objects() const { return objects_; }

 private:
  std::map<std::pair<int, std::string>, std::string> ids_;
  std::vector<ValidationObject> objects_;
};

const char* result_of(bool passed) {
  return passed ? "urn:etsi:019102:mainindication:passed" : "urn:etsi:019102:mainindication:failed";
}
// The result for a check that gave neither a clear yes nor a clear no.
constexpr const char* kIndeterminate = "urn:etsi:019102:mainindication:indeterminate";

// The checks the verifier made, each with its result.
std::vector<std::pair<std::string, std::string>> constraints(const SignatureInfo& info) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("integrity", result_of(info.intact));
  out.emplace_back("signature-value", result_of(info.signature_valid));
  // The row appears only where there is a timestamp; one without a verdict counts as failed.
  if (info.has_timestamp || info.facts.document_timestamp)
    out.emplace_back("timestamp", result_of(info.timestamp_valid.value_or(false)));
  // A chain that does not reach trust is reported as indeterminate, not as failed.
  out.emplace_back("certificate-chain", info.trusted ? result_of(true) : kIndeterminate);
  // Any status other than "good" or "revoked", an empty one included, is indeterminate.
  out.emplace_back("revocation", info.revocation == "good"      ? result_of(true)
                                 : info.revocation == "revoked" ? result_of(false)
                                                                : kIndeterminate);
  // Only "disallowed" fails. An empty value means no result and is indeterminate; every other
  // value passes.
  out.emplace_back("changes-after-signing", info.modification == "disallowed" ? result_of(false)
                                            : info.modification.empty()       ? kIndeterminate
                                                                              : result_of(true));
  return out;
}

void signature_report(Writer& w, ObjectTable& table, const SignatureInfo& info, size_t number) {
  const ValidationFacts& facts = info.facts;
  // Asking for a reference also registers the object, so ids follow the order of first mention
  // across all signatures. An index outside facts.objects throws std::out_of_range.
  auto ref = [&](size_t index) { return table.id(facts.objects.at(index)); };
  auto ref_attr = [&](xmlNodePtr node, size_t index) {
    w.attribute(node, "VOReference", ref(index));
  };
  xmlNodePtr report = w.add(w.root(), "SignatureValidationReport");

  xmlNodePtr id = w.add(report, "SignatureIdentifier");
  w.attribute(id, "id", "S-" + std::to_string(number));
  if (!facts.signature_value_sha256.empty())
    w.digest(id, "DigestAlgAndValue", facts.signature_value_sha256);
  w.add(id, "HashOnly", "false");
  w.add(id, "DocHashOnly", "false");
  if (!info.field.empty()) {
    xmlNodePtr other = w.add(id, "OtherInformation");
    w.add(w.add(other, "SignatureReference"), "PAdESFieldName", info.field);
  }

  xmlNodePtr evaluation = w.add(report, "ValidationConstraintsEvaluationReport");
  for (const auto& [name, result] : constraints(info)) {
    xmlNodePtr constraint = w.add(evaluation, "ValidationConstraint");
    w.add(constraint, "ValidationConstraintIdentifier",
          std::string(kOwnUrn) + "constraint:" + name);
    // Every listed constraint is marked as applied; how it turned out is in the ValidationStatus
    // that follows.
    w.add(w.add(constraint, "ConstraintStatus"), "Status", kApplied);
    w.add(w.add(constraint, "ValidationStatus"), "MainIndication", result);
  }

  xmlNodePtr times = w.add(report, "ValidationTimeInfo");
  w.add(times, "ValidationTime", date_time(facts.validation_time));
  xmlNodePtr best = w.add(times, "BestSignatureTime");
  w.add(best, "POETime", date_time(facts.best_signature_time));
  w.add(best, "TypeOfProof", kPoeValidation);
  // The proof object is named only when the best time really comes from a timestamp and that
  // timestamp's object is known.
  if (facts.best_time_from_timestamp && facts.timestamp)
    ref_attr(w.add(best, "POEObject"), *facts.timestamp);

  xmlNodePtr attributes = nullptr;
  // Creates SignatureAttributes on first use, so a signature with none of these attributes gets no
  // empty element.
  auto attribute_node = [&](const char* name) {
    if (!attributes) attributes = w.add(report, "SignatureAttributes");
    return w.add(attributes, name);
  };
  if (facts.signing_time) {
    xmlNodePtr node = attribute_node("SigningTime");
    w.attribute(node, "Signed", "true");
    w.add(node, "Time", date_time(*facts.signing_time));
  }
  if (facts.signer_certificate) {
    xmlNodePtr node = attribute_node("SigningCertificate");
    ref_attr(w.add(node, "AttributeObject"), *facts.signer_certificate);
  }
  // Both are needed: the object to refer to and the time to state.
  if (facts.timestamp && facts.timestamp_time) {
    xmlNodePtr node =
        attribute_node(facts.document_timestamp ? "DocTimeStamp" : "SignatureTimeStamp");
    ref_attr(w.add(node, "AttributeObject"), *facts.timestamp);
    w.add(node, "TimeStampValue", date_time(*facts.timestamp_time));
  }
  if (!info.reason.empty()) w.add(attribute_node("Reason"), "ReasonElement", info.reason);
  if (!info.location.empty())
    w.add(attribute_node("SignatureProductionPlace"), "AddressString", info.location);
  if (!info.contact.empty())
    w.add(attribute_node("ContactInfo"), "ContactInfoElement", info.contact);
  if (!info.subfilter.empty())
    w.add(attribute_node("SubFilter"), "SubFilterElement", info.subfilter);

  if (facts.signer_certificate) {
    xmlNodePtr signer = w.add(report, "SignerInformation");
    ref_attr(w.add(signer, "SignerCertificate"), *facts.signer_certificate);
    if (!info.signer.empty()) w.add(signer, "Signer", info.signer);
  }

  xmlNodePtr status = w.add(report, "SignatureValidationStatus");
  // An indication without a URI is reported as indeterminate with the sub-indication for
  // "GENERIC"; the original sub-indication is then ignored, as it would not match the replaced
  // main one.
  const std::string main = main_indication_uri(info.indication);
  w.add(status, "MainIndication", main.empty() ? std::string(kIndeterminate) : main);
  const std::string sub =
      sub_indication_uri(main.empty() ? std::string_view("GENERIC") : info.sub_indication);
  if (!sub.empty()) w.add(status, "SubIndication", sub);
  xmlNodePtr data = w.add(status, "AssociatedValidationReportData");
  if (!facts.chain.empty()) {
    xmlNodePtr chain = w.add(data, "CertificateChain");
    ref_attr(w.add(chain, "SigningCertificate"), facts.chain.front());
    // The last certificate is the anchor only in a trusted chain of at least two; a lone
    // certificate is listed just as the signing one.
    const bool anchored = info.trusted && facts.chain.size() > 1;
    // Stops before the anchor if there is one. Of three certificates, a trusted chain gives one
    // intermediate and an anchor; an untrusted one gives two intermediates and no anchor.
    for (size_t i = 1; i + (anchored ? 1 : 0) < facts.chain.size(); ++i)
      ref_attr(w.add(chain, "IntermediateCertificate"), facts.chain[i]);
    if (anchored) ref_attr(w.add(chain, "TrustAnchor"), facts.chain.back());
  }
  // Links the revocation evidence, OCSP responses and CRLs, to this signature.
  for (size_t i = 0; i < facts.objects.size(); ++i)
    if (facts.objects[i].kind == ObjectKind::OcspResponse ||
        facts.objects[i].kind == ObjectKind::Crl)
      ref_attr(w.add(data, "RelatedValidationObject"), i);
  // The algorithm or key no longer acceptable, used with the signer's certificate.
  if (facts.weak_algorithm && facts.signer_certificate) {
    const ValidationFacts::WeakAlgorithm& weak = *facts.weak_algorithm;
    xmlNodePtr crypto = w.add(data, "CryptoInformation");
    ref_attr(w.add(crypto, "ValidationObjectId"), *facts.signer_certificate);
    w.add(crypto, "Algorithm", "urn:oid:" + weak.oid);
    // Without a positive key length the algorithm is named alone, with no parameters.
    if (weak.key_bits > 0) {
      xmlNodePtr parameters = w.add(crypto, "AlgorithmParameters");
      w.add(parameters, "Type", std::string(kOwnUrn) + "key-length");
      w.add(parameters, "Value", std::to_string(weak.key_bits));
    }
    w.add(crypto, "SecureAlgorithm", "false");
    if (weak.acceptable_until) w.add(crypto, "NotAfter", date_time(*weak.acceptable_until));
  }
  if (!info.explanation.empty()) {
    xmlNodePtr report_data = w.add(w.add(data, "AdditionalValidationReportData"), "ReportData");
    w.add(report_data, "Type", std::string(kOwnUrn) + "explanation");
    w.add(report_data, "Value", info.explanation);
  }
  // Every object the verification used appears in the list, referenced or not.
  for (const ValidationObject& object : facts.objects) table.id(object);
}

}  // namespace

std::string validation_report_xml(const std::vector<SignatureInfo>& signatures) {
  // The schema wants at least one SignatureValidationReport; a document without signatures
  // has nothing to report.
  if (signatures.empty())
    throw Error("Dokument nema potpisa, pa nema ni izvještaja o njihovoj validaciji");
  Writer w;
  ObjectTable table;
  // Must run before the object list is written, because these calls fill the table. Signatures are
  // numbered from 1.
  for (size_t i = 0; i < signatures.size(); ++i) signature_report(w, table, signatures[i], i + 1);
  if (!table.objects().empty()) {
    xmlNodePtr list = w.add(w.root(), "SignatureValidationObjects");
    for (size_t i = 0; i < table.objects().size(); ++i) {
      const ValidationObject& object = table.objects()[i];
      xmlNodePtr node = w.add(list, "ValidationObject");
      // Must give the same name as ObjectTable::id, or the VOReference attributes point to the
      // wrong object.
      w.attribute(node, "id", "VO-" + std::to_string(i + 1));
      w.add(node, "ObjectType", object_type(object.kind));
      xmlNodePtr representation = w.add(node, "ValidationObjectRepresentation");
      w.digest(representation, "DigestAlgAndValue", object.sha256);
      // Where the verification found it: the document's /DSS, the signature's CMS, the
      // network, or the trusted roots.
      w.add(representation, "URI", std::string(kOwnUrn) + source_name(object.source));
    }
  }
  return w.text();
}

void write_validation_report(const std::string& path,
                             const std::vector<SignatureInfo>& signatures) {
  // The text is complete before the file is opened, so a failure while building it leaves an
  // existing file untouched.
  const std::string text = validation_report_xml(signatures);
  // Binary mode keeps line ends exactly as serialised on every platform.
  std::ofstream out(engine::utf8_path(path), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so a late write error, such as a full disk, shows in
  // the check below.
  out.close();
  if (!out) throw Error("Ne mogu upisati izvještaj o validaciji u fajl: " + path);
}

}  // namespace pades_core
