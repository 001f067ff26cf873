#include "engine/verify/signature_verifier.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/ts.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "engine/cms/digest_algorithm.h"
#include "engine/cms/signature_value.h"
#include "engine/verify/crypto_constraints.h"
#include "engine/verify/decoded_stream.h"
#include "engine/verify/facts_collector.h"

namespace pades_core::engine {

namespace {

constexpr size_t kMaxDssItems = 10000;

// The document's reading budget is used up: what is left is not checked.
struct OverBudget {};
constexpr size_t kMaxDssStream = 4 * 1024 * 1024;  // decoded bytes of one /DSS stream

std::optional<Bytes> stream_bytes(QPDFObjectHandle stream) {
  return decoded_stream(stream, kMaxDssStream, qpdf_dl_generalized);
}

}  // namespace

RevocationPool read_dss(QPDF& qpdf) {
  RevocationPool pool;
  QPDFObjectHandle dss = qpdf.getRoot().getKey("/DSS");
  if (!dss.isDictionary()) return pool;
  auto each = [&](const char* key, auto&& take) {
    QPDFObjectHandle array = dss.getKey(key);
    if (!array.isArray()) return;
    const int n = std::min<int>(array.getArrayNItems(), static_cast<int>(kMaxDssItems));
    for (int i = 0; i < n; ++i)
      if (auto bytes = stream_bytes(array.getArrayItem(i))) take(std::move(*bytes));
  };
  each("/Certs", [&](Bytes der) {
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert) pool.certificates.push_back(std::move(cert));
  });
  each("/OCSPs", [&](Bytes der) { pool.ocsp_responses.push_back(std::move(der)); });
  each("/CRLs", [&](Bytes der) { pool.crls.push_back(std::move(der)); });
  ERR_clear_error();
  return pool;
}

namespace {

// The DocMDP level of a certification signature; absent for any other signature.
std::optional<int> docmdp_level(QPDFObjectHandle dictionary) {
  QPDFObjectHandle refs = dictionary.getKey("/Reference");
  if (!refs.isArray()) return std::nullopt;
  const int n = std::min(refs.getArrayNItems(), 16);
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle ref = refs.getArrayItem(i);
    QPDFObjectHandle method = ref.isDictionary() ? ref.getKey("/TransformMethod") : ref;
    if (!method.isName() || method.getName() != "/DocMDP") continue;
    QPDFObjectHandle p = ref.getKey("/TransformParams").isDictionary()
                             ? ref.getKey("/TransformParams").getKey("/P")
                             : QPDFObjectHandle::newNull();
    if (p.isInteger() && p.getIntValue() >= 1 && p.getIntValue() <= 3)
      return static_cast<int>(p.getIntValue());
    return 2;  // the default level
  }
  return std::nullopt;
}

// The FieldMDP locks a signature dictionary declares.
std::vector<FieldLock> field_locks(QPDFObjectHandle dictionary) {
  std::vector<FieldLock> out;
  QPDFObjectHandle refs = dictionary.getKey("/Reference");
  if (!refs.isArray()) return out;
  const int n = std::min(refs.getArrayNItems(), 16);
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle ref = refs.getArrayItem(i);
    if (!ref.isDictionary()) continue;
    QPDFObjectHandle method = ref.getKey("/TransformMethod");
    QPDFObjectHandle params = ref.getKey("/TransformParams");
    if (!method.isName() || method.getName() != "/FieldMDP" || !params.isDictionary()) continue;
    FieldLock lock;
    QPDFObjectHandle action = params.getKey("/Action");
    if (action.isName() && action.getName() == "/Include")
      lock.action = FieldLock::Action::Include;
    else if (action.isName() && action.getName() == "/Exclude")
      lock.action = FieldLock::Action::Exclude;
    QPDFObjectHandle fields = params.getKey("/Fields");
    const int count = fields.isArray() ? std::min(fields.getArrayNItems(), 10000) : 0;
    for (int k = 0; k < count; ++k)
      if (fields.getArrayItem(k).isString())
        lock.fields.push_back(fields.getArrayItem(k).getUTF8Value());
    out.push_back(std::move(lock));
  }
  return out;
}

// The ESS signing-certificate(-v2) attributes of a SignerInfo, which name the certificate the
// signer meant; neither present when it names none. Only an attribute's first ESSCertID names
// the signer; those after it may name its CA chain, which need not be at hand, so each
// attribute is kept with its first ID alone.
struct EssNames {
  std::unique_ptr<ESS_SIGNING_CERT, ossl::Free<ESS_SIGNING_CERT_free>> v1;
  std::unique_ptr<ESS_SIGNING_CERT_V2, ossl::Free<ESS_SIGNING_CERT_V2_free>> v2;
  bool present = false;
  bool readable = true;

  bool names(X509* cert) const {
    if (!present) return true;
    if (!readable) return false;
    X509StackPtr chain(sk_X509_new_null());
    sk_X509_push(chain.get(), up_ref(cert).release());
    const bool ok = OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 0) == 1;
    ERR_clear_error();
    return ok;
  }
};

void free_sequence(ASN1_SEQUENCE_ANY* sequence) { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
using AsnSequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, ossl::Free<free_sequence>>;

// A SigningCertificate(V2) DER with its certificate list cut to the first ESSCertID and its
// policies left out; absent when it is not a SEQUENCE whose first element is a non-empty
// SEQUENCE.
std::optional<Bytes> first_cert_id_only(const ASN1_STRING* attribute) {
  auto parse = [](const unsigned char* data, int length) {
    const unsigned char* p = data;
    AsnSequencePtr sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
    return sequence && p == data + length ? std::move(sequence) : AsnSequencePtr();
  };
  auto encode = [](const ASN1_SEQUENCE_ANY* sequence) -> std::optional<Bytes> {
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_SEQUENCE_ANY(sequence, &der);
    if (length <= 0) return std::nullopt;
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
  };
  AsnSequencePtr outer = parse(ASN1_STRING_get0_data(attribute), ASN1_STRING_length(attribute));
  if (!outer || sk_ASN1_TYPE_num(outer.get()) < 1) return std::nullopt;
  ASN1_TYPE* certs = sk_ASN1_TYPE_value(outer.get(), 0);
  if (certs->type != V_ASN1_SEQUENCE || !certs->value.sequence) return std::nullopt;
  AsnSequencePtr ids = parse(ASN1_STRING_get0_data(certs->value.sequence),
                             ASN1_STRING_length(certs->value.sequence));
  if (!ids || sk_ASN1_TYPE_num(ids.get()) < 1) return std::nullopt;
  while (sk_ASN1_TYPE_num(ids.get()) > 1) ASN1_TYPE_free(sk_ASN1_TYPE_pop(ids.get()));
  while (sk_ASN1_TYPE_num(outer.get()) > 1) ASN1_TYPE_free(sk_ASN1_TYPE_pop(outer.get()));
  const std::optional<Bytes> first = encode(ids.get());
  if (!first ||
      ASN1_STRING_set(certs->value.sequence, first->data(), static_cast<int>(first->size())) != 1)
    return std::nullopt;
  return encode(outer.get());
}

EssNames ess_names(CMS_SignerInfo* si) {
  EssNames out;
  auto attribute = [&](int nid) -> const ASN1_STRING* {
    return static_cast<const ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
  };
  const ASN1_STRING* v1_der = attribute(NID_id_smime_aa_signingCertificate);
  const ASN1_STRING* v2_der = attribute(NID_id_smime_aa_signingCertificateV2);
  ERR_clear_error();
  out.present = v1_der || v2_der;
  if (v1_der) {
    const std::optional<Bytes> first = first_cert_id_only(v1_der);
    const unsigned char* p = first ? first->data() : nullptr;
    if (first) out.v1.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, static_cast<long>(first->size())));
    out.readable = out.readable && out.v1;
  }
  if (v2_der) {
    const std::optional<Bytes> first = first_cert_id_only(v2_der);
    const unsigned char* p = first ? first->data() : nullptr;
    if (first) out.v2.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, static_cast<long>(first->size())));
    out.readable = out.readable && out.v2;
  }
  ERR_clear_error();
  return out;
}

// An ESS signing-certificate(-v2) attribute, when the SignerInfo has one, names `cert`.
bool ess_matches(CMS_SignerInfo* si, X509* cert) { return ess_names(si).names(cert); }

CMS_SignerInfo* only_signer_info(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  return infos && sk_CMS_SignerInfo_num(infos) >= 1 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
}

X509Ptr certificate_of(CMS_ContentInfo* cms, CMS_SignerInfo* si, STACK_OF(X509) * more) {
  X509StackPtr certs(CMS_get1_certs(cms));
  for (STACK_OF(X509) * pool : {certs.get(), more})
    for (int i = 0; pool && i < sk_X509_num(pool); ++i)
      if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(pool, i)) == 0)
        return up_ref(sk_X509_value(pool, i));
  ERR_clear_error();
  return nullptr;
}

// The signature value with the certificate's key: over the signed attributes, or without
// them over the signed bytes' digest or those bytes (see IntegrityInfo).
bool value_verifies(CMS_SignerInfo* si, X509* cert, const IntegrityInfo& integrity) {
  return signature_value_verifies(si, cert,
                                  {integrity.value_digest ? &*integrity.value_digest : nullptr,
                                   integrity.value_content ? &*integrity.value_content : nullptr});
}

// The signature value and the ESS binding to that certificate.
bool signer_info_verifies(CMS_SignerInfo* si, X509* cert, const IntegrityInfo& integrity) {
  return value_verifies(si, cert, integrity) && ess_matches(si, cert);
}

// The signing certificate: the one the ESS attribute names, among the signature's own
// certificates and those at hand (the /DSS, the chain builder's finds); without that
// attribute, the one the SignerInfo names. Null when none is present.
X509Ptr signing_certificate(CMS_ContentInfo* cms, CMS_SignerInfo* si, const EssNames& ess,
                            const std::vector<X509Ptr>& at_hand) {
  if (!ess.present) return certificate_of(cms, si, nullptr);
  if (!ess.readable) return nullptr;
  X509StackPtr carried(CMS_get1_certs(cms));
  // The certificate the SignerInfo names comes first, when the ESS attribute names it too.
  if (X509Ptr named = certificate_of(cms, si, nullptr); named && ess.names(named.get()))
    return named;
  for (int i = 0; carried && i < sk_X509_num(carried.get()); ++i)
    if (ess.names(sk_X509_value(carried.get(), i))) return up_ref(sk_X509_value(carried.get(), i));
  for (const X509Ptr& cert : at_hand)
    if (ess.names(cert.get())) return up_ref(cert.get());
  return nullptr;
}

// The signer's message digest: what a content time-stamp's imprint must equal, and for a
// token, the digest of its TSTInfo.
std::optional<Bytes> message_digest(CMS_SignerInfo* si) {
  const auto* msg = static_cast<const ASN1_OCTET_STRING*>(CMS_signed_get0_data_by_OBJ(
      si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
  ERR_clear_error();
  if (!msg) return std::nullopt;
  return Bytes(ASN1_STRING_get0_data(msg), ASN1_STRING_get0_data(msg) + ASN1_STRING_length(msg));
}

// The token's messageDigest is the digest of the TSTInfo it encapsulates, with the SignerInfo's
// own digest algorithm, and its contentType attribute names that content.
bool token_content_signed(CMS_ContentInfo* token, CMS_SignerInfo* si) {
  const ASN1_OBJECT* type = CMS_get0_eContentType(token);
  ASN1_OCTET_STRING** content = CMS_get0_content(token);
  if (OBJ_obj2nid(type) != NID_id_smime_ct_TSTInfo || !content || !*content) return false;
  const auto* named = static_cast<const ASN1_OBJECT*>(
      CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_contentType), -3, V_ASN1_OBJECT));
  const std::optional<Bytes> digest = message_digest(si);
  X509_ALGOR* algorithm = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &algorithm, nullptr);
  const std::optional<DigestAlgorithm> md = digest_algorithm(algorithm);
  if (!named || OBJ_cmp(named, type) != 0 || !digest || !md) return false;
  return Digester::of(*md, ASN1_STRING_get0_data(*content),
                      static_cast<size_t>(ASN1_STRING_length(*content))) == *digest;
}

// A time-stamp token's own checks: its only SignerInfo signs its TSTInfo (the signature value
// checked as a signature's is, so that every algorithm a signature may use serves a token
// too; the chain is judged against the anchors separately), the ESS binding and the
// time-stamping extended key usage of its signer.
bool token_verifies(CMS_ContentInfo* token, X509Ptr& tsa) {
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(token);
  if (!infos || sk_CMS_SignerInfo_num(infos) != 1) return false;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);
  tsa = certificate_of(token, si, nullptr);
  if (!tsa) return false;
  bool ok = false;
  try {
    ok = has_signed_attributes(si) && token_content_signed(token, si) &&
         signature_value_verifies(si, tsa.get()) && ess_matches(si, tsa.get()) &&
         X509_check_purpose(tsa.get(), X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1;
  } catch (const std::exception&) {
    ok = false;  // the digest could not be computed
  }
  ERR_clear_error();
  return ok;
}

Bytes cms_der(CMS_ContentInfo* cms) {
  unsigned char* out = nullptr;
  const int length = i2d_CMS_ContentInfo(cms, &out);
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  Bytes der(out, out + length);
  OPENSSL_free(out);
  return der;
}

CmsPtr attached_token(CMS_SignerInfo* si) {
  const int index = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  if (index < 0) return nullptr;
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(si, index);
  ASN1_TYPE* value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
  if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) return nullptr;
  const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
  return CmsPtr(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
}

// The signed content time-stamp (id-aa-ets-contentTimestamp), a token over the signed data.
CmsPtr content_token(CMS_SignerInfo* si) {
  static const ASN1_OBJECT* const kOid = OBJ_txt2obj("1.2.840.113549.1.9.16.2.20", 1);
  if (!kOid) return nullptr;
  const auto* value =
      static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(si, kOid, -3, V_ASN1_SEQUENCE));
  ERR_clear_error();
  if (!value) return nullptr;
  const unsigned char* p = ASN1_STRING_get0_data(value);
  return CmsPtr(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(value)));
}

// The TSTInfo of a token: its imprint and its time. Null when it cannot be read.
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, ossl::Free<TS_TST_INFO_free>>;
TstInfoPtr tst_info(CMS_ContentInfo* token) {
  ASN1_OCTET_STRING** content = CMS_get0_content(token);
  if (!content || !*content) return nullptr;
  const unsigned char* p = ASN1_STRING_get0_data(*content);
  TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  ERR_clear_error();
  return info;
}

// Seconds since the epoch of a UTC calendar time, by arithmetic alone (no platform call).
std::time_t utc_seconds(const std::tm& t) {
  const long long year = t.tm_year + 1900LL - (t.tm_mon < 2 ? 1 : 0);
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yoe = year - era * 400;
  const long long mp = (t.tm_mon + 10) % 12;  // months from March; tm_mon counts from 0
  const long long doy = (153 * mp + 2) / 5 + t.tm_mday - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  return static_cast<std::time_t>(days * 86400 + t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec);
}

std::optional<std::time_t> gen_time(TS_TST_INFO* info) {
  const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info);
  std::tm tm{};
  if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
  return utc_seconds(tm);
}

}  // namespace

OwnCheck check_own(const EmbeddedSignature& signature) noexcept {
  OwnCheck out;
  try {
    const IntegrityInfo integrity = signature.integrity();
    out.intact = integrity.digest_matches;
    CmsPtr cms = signature.contents_cms();
    CMS_SignerInfo* si = only_signer_info(cms.get());
    if (!si) return out;
    if (signature.is_document_timestamp()) {
      X509Ptr tsa;
      out.signature_valid = token_verifies(cms.get(), tsa);
    } else {
      X509Ptr cert = certificate_of(cms.get(), si, nullptr);
      out.signature_valid = cert && signer_info_verifies(si, cert.get(), integrity);
      // Without signed attributes only the value can say that the bytes are the signed ones.
      if (integrity.value_digest) out.intact = out.signature_valid;
      if (CmsPtr token = attached_token(si)) {
        X509Ptr tsa;
        try {
          out.timestamp_matches =
              token_verifies(token.get(), tsa) && signature.timestamp_time().has_value();
        } catch (const std::exception&) {
          out.timestamp_matches = false;  // a token whose TSTInfo cannot be read
        }
      } else if (signature.has_timestamp_token()) {
        out.timestamp_matches = false;
      }
    }
  } catch (...) {
    out.signature_valid = false;
  }
  ERR_clear_error();
  return out;
}

SignatureVerifier::SignatureVerifier(const SignatureReader& reader, const TrustSettings& trust,
                                     bool online, HttpLimits limits)
    : reader_(reader) {
  RevocationPool pool;
  try {
    pool = read_dss(reader.document());
  } catch (const std::exception&) {
  }
  for (const X509Ptr& cert : pool.certificates) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length > 0) dss_certificates_.insert(sha256_of(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
  }
  validator_.emplace(trust, std::move(pool), limits, online);
  // The certification signature, if any (the first signature with a DocMDP reference), and
  // the FieldMDP locks; each signature dictionary once.
  try {
    std::set<QPDFObjGen> seen;
    for (const EmbeddedSignature& sig : reader.signatures()) {
      QPDFObjectHandle dictionary = sig.dictionary();
      if (dictionary.isIndirect() && !seen.insert(dictionary.getObjGen()).second) continue;
      if (sig.is_document_timestamp()) document_timestamps_.push_back(sig);
      try {
        if (auto level = docmdp_level(dictionary); level && !certification_)
          certification_ = std::pair{sig.signed_end(), *level};
        for (FieldLock& lock : field_locks(dictionary))
          locks_.emplace_back(sig.signed_end(), std::move(lock));
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  for (size_t i = 0; i < document_timestamps_.size(); ++i) {
    try {
      archive_order_.emplace_back(document_timestamps_[i].signed_end(), i);
    } catch (const std::exception&) {
    }
  }
  std::sort(archive_order_.rbegin(), archive_order_.rend());
  ERR_clear_error();
}

std::optional<int> SignatureVerifier::docmdp_for(std::uint64_t signed_end) const {
  if (certification_ && certification_->first <= signed_end) return certification_->second;
  return std::nullopt;
}

ModificationReport SignatureVerifier::changes_after(std::uint64_t signed_end) {
  if (signed_end >= reader_.file_size()) return {};
  const std::optional<int> level = docmdp_for(signed_end);
  const auto key = std::pair{signed_end, level.value_or(0)};
  if (auto it = changes_.find(key); it != changes_.end()) return it->second;
  // Opening a revision may read all of it (recovery included).
  if (!reader_.spend(signed_end)) throw OverBudget{};
  ModificationReport report;
  try {
    QPDF revision;
    revision.setSuppressWarnings(true);
    revision.setAttemptRecovery(true);
    revision.processInputSource(reader_.prefix(signed_end),
                                reader_.password().empty() ? nullptr : reader_.password().c_str());
    std::vector<FieldLock> locks;
    for (const auto& [end, lock] : locks_)
      if (end <= signed_end) locks.push_back(lock);
    // The revision's bytes once more, through an input of their own, for the object numbers
    // they spell.
    report = compare_revisions(revision, reader_.document(), level, locks,
                               reader_.prefix(signed_end).get());
  } catch (const std::exception&) {
    report = {Modification::Disallowed,
              "potpisanu reviziju nije moguće uporediti sa sadašnjim dokumentom"};
  }
  changes_[key] = report;
  return report;
}

Verification SignatureVerifier::verify(const EmbeddedSignature& signature) noexcept {
  Verification out;
  const std::time_t now = std::time(nullptr);
  try {
    out = run(signature);
  } catch (...) {
    out.verdict = verdict_for(Finding::Unreadable);
  }
  out.facts.validation_time = now;
  if (!out.facts.best_time_from_timestamp) out.facts.best_signature_time = now;
  ERR_clear_error();
  return out;
}

void SignatureVerifier::record_facts(Verification& out, X509* cert, const ChainCheck& chain,
                                     const ChainCheck& authority, STACK_OF(X509) * cms_certs,
                                     STACK_OF(X509) * token_certs, const Bytes& token_der,
                                     std::optional<std::time_t> proven) const {
  ValidationFacts& facts = out.facts;
  FactsCollector collect(facts, cms_certs, dss_certificates_);
  if (cert) {
    facts.chain = collect.chain(chain);
    facts.signer_certificate = facts.chain.empty() ? collect.certificate(cert) : facts.chain[0];
  }
  if (!token_der.empty())
    facts.timestamp = collect.add(ObjectKind::Timestamp, token_der, ObjectSource::Signature);
  FactsCollector(facts, token_certs ? token_certs : cms_certs, dss_certificates_).chain(authority);
  if (out.timestamp_valid.value_or(false) && out.timestamp_time)
    facts.timestamp_time = utc_seconds(*out.timestamp_time);
  // A document time-stamp proves its own time; a signature, the earliest proof of existence
  // that holds (its own time-stamp or a document time-stamp over it).
  if (facts.document_timestamp && facts.timestamp_time) proven = facts.timestamp_time;
  if (proven) {
    facts.best_signature_time = *proven;
    facts.best_time_from_timestamp = true;
  }
}

std::optional<std::time_t> SignatureVerifier::authority_time(CMS_ContentInfo* token, X509* tsa,
                                                             std::time_t at, bool* revoked_before,
                                                             ChainCheck* checked) {
  // The authority's chain at the time it vouches for. An authority revoked before that time
  // vouches for nothing; one whose status cannot be had is taken at its word, as the chain
  // of a document without validation data for it leaves no other choice.
  X509StackPtr certs(CMS_get1_certs(token));
  ChainCheck authority = validator_->check(tsa, certs.get(), at);
  const bool trusted = authority.status == ChainStatus::Trusted;
  const bool revoked = authority.revocation == Revocation::Revoked &&
                       (!authority.revoked_at || *authority.revoked_at <= at);
  if (checked) *checked = std::move(authority);
  if (!trusted) return std::nullopt;
  if (revoked) {
    if (revoked_before) *revoked_before = true;
    return std::nullopt;
  }
  return at;
}

std::optional<std::time_t> SignatureVerifier::archive_proof(std::uint64_t signed_end) {
  // From the last time-stamp down: each one's own algorithms hold now, or at the earliest time
  // that those after it prove, which are judged before it.
  std::optional<std::time_t> earliest;
  std::optional<std::time_t> later;
  std::optional<std::uint64_t> current;
  for (const auto& [end, i] : archive_order_) {
    if (end <= signed_end) break;  // it and those before it do not cover these bytes
    if (end != current) {
      later = earliest;
      current = end;
    }
    if (!archive_times_.count(i)) {
      // Only a time-stamp that holds proves its time: intact, its token's own signature, over
      // its whole revision, from an authority trusted and not revoked by then, with algorithms
      // acceptable while it is proven to exist.
      const EmbeddedSignature& stamp = document_timestamps_[i];
      std::optional<std::time_t> proven;
      try {
        const OwnCheck own = check_own(stamp);
        const IntegrityInfo integrity = stamp.integrity();
        const bool whole = integrity.coverage == Coverage::EntireFile ||
                           integrity.coverage == Coverage::EntireRevision;
        CmsPtr token = stamp.contents_cms();
        CMS_SignerInfo* si = only_signer_info(token.get());
        X509Ptr tsa = si ? certificate_of(token.get(), si, nullptr) : nullptr;
        const std::optional<std::tm> when = stamp.timestamp_time();
        if (own.intact && own.signature_valid && whole && tsa && when &&
            !first_unacceptable(
                token_mechanisms(token.get(), tsa.get(), tst_info(token.get()).get()),
                later.value_or(std::time(nullptr))))
          proven = authority_time(token.get(), tsa.get(), utc_seconds(*when));
      } catch (const std::exception&) {
      }
      ERR_clear_error();
      archive_times_[i] = proven;
    }
    const std::optional<std::time_t> proven = archive_times_[i];
    if (proven && (!earliest || *proven < *earliest)) earliest = proven;
  }
  return earliest;
}

Verification SignatureVerifier::run(const EmbeddedSignature& signature) {
  Verification out;
  CmsPtr cms;
  try {
    cms = signature.contents_cms();
  } catch (const std::exception&) {
  }
  std::optional<IntegrityInfo> integrity;
  try {
    integrity = signature.integrity();
  } catch (const std::exception&) {
  }
  CMS_SignerInfo* si = cms ? only_signer_info(cms.get()) : nullptr;
  const bool document_timestamp = signature.is_document_timestamp();
  out.facts.document_timestamp = document_timestamp;
  if (const ASN1_OCTET_STRING* value = si ? CMS_SignerInfo_get0_signature(si) : nullptr)
    out.facts.signature_value_sha256 = sha256_of(
        ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value)));
  // A signature left unjudged is still named in the report by its signer, when the CMS names
  // one.
  const auto name_signer = [&] {
    if (X509Ptr signer = si ? certificate_of(cms.get(), si, nullptr) : nullptr) {
      X509StackPtr certs(CMS_get1_certs(cms.get()));
      out.facts.signer_certificate =
          FactsCollector(out.facts, certs.get(), dss_certificates_).certificate(signer.get());
    }
  };
  if (integrity && integrity->over_budget) {
    out.verdict = verdict_for(Finding::OverBudget);
    name_signer();
    return out;
  }
  if (integrity) out.coverage = integrity->coverage;
  out.intact = integrity && integrity->digest_matches;
  if (!cms || !si || !integrity) {
    out.verdict = verdict_for(Finding::Unreadable);
    name_signer();
    return out;
  }
  // Only bytes left out for the signature's own /Contents may stay unsigned in its revision.
  const bool whole_revision = integrity->coverage == Coverage::EntireFile ||
                              integrity->coverage == Coverage::EntireRevision;

  // The signer's certificate and the signature value; for a document time-stamp both are the
  // token's own.
  X509Ptr cert;
  bool ess_unmatched = false;
  std::optional<std::tm> token_time;
  X509Ptr tsa;
  CmsPtr token;
  X509StackPtr token_certs;
  Bytes token_der;
  if (document_timestamp) {
    out.signature_valid = token_verifies(cms.get(), cert);
    token_der = cms_der(cms.get());
    try {
      token_time = signature.timestamp_time();
    } catch (const std::exception&) {
    }
    out.timestamp_valid = out.signature_valid && out.intact && token_time.has_value();
    if (*out.timestamp_valid) out.timestamp_time = token_time;
  } else {
    const EssNames ess = ess_names(si);
    cert = signing_certificate(cms.get(), si, ess, validator_->certificates());
    ess_unmatched = !cert && ess.present && certificate_of(cms.get(), si, nullptr) != nullptr;
    if (cert) out.signature_valid = value_verifies(si, cert.get(), *integrity);
    // Without signed attributes only the value can say that the bytes are the signed ones.
    if (integrity->value_digest && cert) out.intact = out.signature_valid;
    // A signature time-stamp that does not hold is set aside with its reason: the signature
    // is then judged without the time it would have proven.
    token = attached_token(si);
    if (token) {
      token_der = cms_der(token.get());
      token_certs.reset(CMS_get1_certs(token.get()));
      X509Ptr token_signer;
      const bool token_ok = token_verifies(token.get(), token_signer);
      try {
        token_time = signature.timestamp_time();  // only when the imprint matches
      } catch (const std::exception&) {
      }
      if (!token_time) {
        out.timestamp_detail =
            "vremenski žig ne pripada ovom potpisu (odnosi se na druge podatke, ne na "
            "vrijednost ovog potpisa)";
      } else if (!token_ok) {
        out.timestamp_detail = "potpis vremenskog žiga ili njegov izdavač se ne mogu potvrditi";
      } else {
        tsa = std::move(token_signer);
      }
    } else if (signature.has_timestamp_token()) {
      out.timestamp_detail = "priloženi vremenski žig nije moguće pročitati";
    }
    if (token || signature.has_timestamp_token()) {
      out.timestamp_valid = out.timestamp_detail.empty();
      if (*out.timestamp_valid) out.timestamp_time = token_time;
    }
  }

  // Changes after signing.
  std::uint64_t signed_end = 0;
  try {
    signed_end = signature.signed_end();
    const ModificationReport report = changes_after(signed_end);
    out.modification = report.kind;
    out.modification_detail = report.detail;
  } catch (const OverBudget&) {
    out = Verification{};
    out.verdict = verdict_for(Finding::OverBudget);
    return out;
  } catch (const std::exception&) {
    out.modification = Modification::Disallowed;
    out.modification_detail = "potpisanu reviziju nije moguće uporediti sa sadašnjim dokumentom";
  }

  // Proofs of existence: a signature time-stamp whose authority is trusted and was not revoked
  // before it, and the document time-stamps that cover this signature.
  std::optional<std::time_t> proof;
  ChainCheck authority;
  if (!document_timestamp && out.timestamp_time && tsa) {
    bool authority_revoked = false;
    proof = authority_time(token.get(), tsa.get(), utc_seconds(*out.timestamp_time),
                           &authority_revoked, &authority);
    if (authority_revoked) {
      // A trusted authority revoked before the time it states: the token proves nothing.
      out.timestamp_valid = false;
      out.timestamp_time.reset();
      out.timestamp_detail = "izdavač vremenskog žiga je opozvan prije vremena žiga";
    }
  }
  if (!document_timestamp)
    if (auto archived = archive_proof(signed_end); archived && (!proof || *archived < *proof))
      proof = archived;

  // Algorithms no longer acceptable. A time-stamp made with them proves nothing unless a
  // document time-stamp proves it older than their end; a signature made with them holds
  // only with a proof of existence from before their end.
  const std::time_t now = std::time(nullptr);
  std::optional<Weakness> weak;
  if (cert) {
    const std::optional<std::time_t> archived = archive_proof(signed_end);
    if (tsa && out.timestamp_valid.value_or(false))
      if (auto token_weak = first_unacceptable(
              token_mechanisms(token.get(), tsa.get(), tst_info(token.get()).get()),
              archived.value_or(now))) {
        proof = archived;
        out.timestamp_valid = false;
        out.timestamp_time.reset();
        out.timestamp_detail = "vremenski žig koristi " + token_weak->describe() +
                               ", a ništa ne dokazuje da je napravljen ranije";
      }
    std::vector<Mechanism> used =
        document_timestamp ? token_mechanisms(cms.get(), cert.get(), tst_info(cms.get()).get())
                           : mechanisms_of(si, cert.get());
    // adbe.pkcs7.sha1 signs the SHA-1 digest of the byte ranges.
    try {
      if (signature.entry_text("/SubFilter") == std::optional<std::string>("adbe.pkcs7.sha1"))
        used.push_back({Mechanism::Family::Digest, NID_sha1, 0});
    } catch (const std::exception&) {
    }
    weak =
        first_unacceptable(used, document_timestamp ? archived.value_or(now) : proof.value_or(now));
  }

  X509StackPtr cms_certs(CMS_get1_certs(cms.get()));
  ChainCheck chain;
  if (cert) chain = validator_->check(cert.get(), cms_certs.get(), proof.value_or(now));
  out.trusted = chain.status == ChainStatus::Trusted;
  out.revocation = chain.revocation;
  record_facts(out, cert.get(), chain, authority, cms_certs.get(), token_certs.get(), token_der,
               proof);

  // A revocation fails the signature only when a signed content time-stamp proves that the
  // signature was made after it; a proof of existence before it makes it harmless; without
  // either, the revocation is proven but not that it came before the signing.
  Finding revoked = Finding::RevokedNoPoe;
  if (chain.revocation == Revocation::Revoked && chain.revoked_at) {
    if (proof && *proof < *chain.revoked_at) {
      revoked = Finding::PassedRevokedLater;
    } else if (CmsPtr content = document_timestamp ? nullptr : content_token(si)) {
      X509Ptr content_tsa;
      TstInfoPtr info = tst_info(content.get());
      const std::optional<Bytes> digest = message_digest(si);
      TS_MSG_IMPRINT* imprint = info ? TS_TST_INFO_get_msg_imprint(info.get()) : nullptr;
      const ASN1_OCTET_STRING* imprinted = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
      const bool over_content =
          imprinted && digest &&
          Bytes(ASN1_STRING_get0_data(imprinted),
                ASN1_STRING_get0_data(imprinted) + ASN1_STRING_length(imprinted)) == *digest;
      const std::optional<std::time_t> at = info ? gen_time(info.get()) : std::nullopt;
      if (over_content && at && token_verifies(content.get(), content_tsa) &&
          authority_time(content.get(), content_tsa.get(), *at) && *at > *chain.revoked_at)
        revoked = Finding::Revoked;
    }
  }

  // Without signed attributes and without the signer's certificate, integrity is unknown
  // rather than disproven.
  const bool integrity_unknown = integrity->value_digest && !cert;
  // A weak algorithm makes the verdict INDETERMINATE after everything that fails the signature
  // and before what cannot be established about the signer's certificate.
  const bool fails_otherwise =
      chain.status == ChainStatus::NotYetValid ||
      (chain.revocation == Revocation::Revoked && revoked == Finding::Revoked);
  Finding finding = Finding::Passed;
  if (!out.intact && !integrity_unknown)
    finding = Finding::DigestMismatch;
  else if (!whole_revision)
    finding = Finding::PartialCoverage;
  else if (!cert && ess_unmatched)
    finding = Finding::SigningCertificateUnnamed;
  else if (!cert)
    finding = Finding::NoSigningCertificate;
  else if (!out.signature_valid)
    finding = Finding::SignatureValue;
  else if (out.modification == Modification::Disallowed)
    finding = Finding::Modified;
  else if (weak && !fails_otherwise)
    finding = Finding::WeakAlgorithm;
  else if (chain.status == ChainStatus::NoChain)
    finding = Finding::NoChain;
  else if (chain.status == ChainStatus::Expired)
    finding = Finding::Expired;
  else if (chain.status == ChainStatus::NotYetValid)
    finding = Finding::NotYetValid;
  else if (chain.status == ChainStatus::Failed)
    finding = Finding::ChainFailure;
  else if (chain.revocation == Revocation::Revoked)
    finding = revoked;
  else if (chain.revocation == Revocation::Unknown)
    finding = Finding::RevocationUnknown;
  out.verdict = verdict_for(finding);
  if (finding == Finding::Modified && !out.modification_detail.empty())
    out.verdict.explanation += " Prva nedozvoljena izmjena: " + out.modification_detail + ".";
  if (finding == Finding::WeakAlgorithm) {
    out.verdict.explanation += " Potpis koristi " + weak->describe() + ".";
    out.facts.weak_algorithm = {weak->oid, weak->key_bits, std::nullopt};
    if (weak->since_time) out.facts.weak_algorithm->acceptable_until = *weak->since_time - 1;
  }
  if (!document_timestamp && out.timestamp_valid == std::optional(false))
    out.verdict.explanation += " Vremenski žig priložen uz potpis ne važi (" +
                               out.timestamp_detail +
                               "), pa je potpis ocijenjen bez njega, kao potpis nivoa B-B u "
                               "ovom trenutku.";
  return out;
}

}  // namespace pades_core::engine
