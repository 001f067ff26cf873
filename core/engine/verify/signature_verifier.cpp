#include "engine/verify/signature_verifier.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <stdexcept>

namespace pades_core::engine {

namespace {

constexpr size_t kMaxDssItems = 10000;

// The document's reading budget is used up: what is left is not checked.
struct OverBudget {};
constexpr size_t kMaxDssStream = 4 * 1024 * 1024;  // decoded bytes of one /DSS stream

// Collects a decoded stream, refusing more than a limit.
class BoundedBuffer : public Pipeline {
 public:
  explicit BoundedBuffer(size_t limit) : Pipeline("bounded buffer", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > limit_ - bytes.size()) {
      overflow = true;
      throw std::length_error("stream larger than allowed");
    }
    bytes.insert(bytes.end(), data, data + len);
  }
  void finish() override {}
  Bytes bytes;
  bool overflow = false;

 private:
  size_t limit_;
};

std::optional<Bytes> stream_bytes(QPDFObjectHandle stream) {
  if (!stream.isStream()) return std::nullopt;
  BoundedBuffer out(kMaxDssStream);
  try {
    if (!stream.pipeStreamData(&out, 0, qpdf_dl_generalized, true, false)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (out.overflow) return std::nullopt;
  return std::move(out.bytes);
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

// An ESS signing-certificate(-v2) attribute, when the SignerInfo has one, names `cert`.
bool ess_matches(CMS_SignerInfo* si, X509* cert) {
  auto attribute = [&](int nid) -> const ASN1_STRING* {
    return static_cast<const ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(nid), -3, V_ASN1_SEQUENCE));
  };
  const ASN1_STRING* v1_der = attribute(NID_id_smime_aa_signingCertificate);
  const ASN1_STRING* v2_der = attribute(NID_id_smime_aa_signingCertificateV2);
  ERR_clear_error();
  if (!v1_der && !v2_der) return true;
  std::unique_ptr<ESS_SIGNING_CERT, ossl::Free<ESS_SIGNING_CERT_free>> v1;
  std::unique_ptr<ESS_SIGNING_CERT_V2, ossl::Free<ESS_SIGNING_CERT_V2_free>> v2;
  if (v1_der) {
    const unsigned char* p = ASN1_STRING_get0_data(v1_der);
    v1.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, ASN1_STRING_length(v1_der)));
    if (!v1) return false;
  }
  if (v2_der) {
    const unsigned char* p = ASN1_STRING_get0_data(v2_der);
    v2.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, ASN1_STRING_length(v2_der)));
    if (!v2) return false;
  }
  X509StackPtr chain(sk_X509_new_null());
  sk_X509_push(chain.get(), up_ref(cert).release());
  const bool ok = OSSL_ESS_check_signing_certs(v1.get(), v2.get(), chain.get(), 0) == 1;
  ERR_clear_error();
  return ok;
}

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

// The signature value over the signed attributes, with the certificate's key (RSA PKCS#1
// v1.5, RSA-PSS, ECDSA: whatever the SignerInfo names), and the ESS binding to that
// certificate.
bool signer_info_verifies(CMS_SignerInfo* si, X509* cert) {
  CMS_SignerInfo_set1_signer_cert(si, cert);
  const bool ok = CMS_SignerInfo_verify(si) == 1 && ess_matches(si, cert);
  ERR_clear_error();
  return ok;
}

// A time-stamp token's own checks: its signature over its TSTInfo (OpenSSL's CMS_verify,
// without the chain, which is judged against the anchors separately), the ESS binding and
// the time-stamping extended key usage of its signer.
bool token_verifies(CMS_ContentInfo* token, X509Ptr& tsa) {
  CMS_SignerInfo* si = only_signer_info(token);
  if (!si) return false;
  tsa = certificate_of(token, si, nullptr);
  if (!tsa) return false;
  X509StackPtr signers(sk_X509_new_null());
  sk_X509_push(signers.get(), up_ref(tsa.get()).release());
  const bool ok = CMS_verify(token, signers.get(), nullptr, nullptr, nullptr,
                             CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY | CMS_NOINTERN) == 1 &&
                  ess_matches(si, tsa.get()) &&
                  X509_check_purpose(tsa.get(), X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1;
  ERR_clear_error();
  return ok;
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

}  // namespace

OwnCheck check_own(const EmbeddedSignature& signature) noexcept {
  OwnCheck out;
  try {
    out.intact = signature.integrity().digest_matches;
    CmsPtr cms = signature.contents_cms();
    CMS_SignerInfo* si = only_signer_info(cms.get());
    if (!si) return out;
    if (signature.is_document_timestamp()) {
      X509Ptr tsa;
      out.signature_valid = token_verifies(cms.get(), tsa);
    } else {
      X509Ptr cert = certificate_of(cms.get(), si, nullptr);
      out.signature_valid = cert && signer_info_verifies(si, cert.get());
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
  validator_.emplace(trust, std::move(pool), limits, online);
  // The certification signature, if any (the first signature with a DocMDP reference), and
  // the FieldMDP locks; each signature dictionary once.
  try {
    std::set<QPDFObjGen> seen;
    for (const EmbeddedSignature& sig : reader.signatures()) {
      QPDFObjectHandle dictionary = sig.dictionary();
      if (dictionary.isIndirect() && !seen.insert(dictionary.getObjGen()).second) continue;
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
    report = compare_revisions(revision, reader_.document(), level, locks);
  } catch (const std::exception& e) {
    report = {Modification::Disallowed, std::string("cannot compare the revisions: ") + e.what()};
  }
  changes_[key] = report;
  return report;
}

Verification SignatureVerifier::verify(const EmbeddedSignature& signature) noexcept {
  Verification out;
  try {
    out = run(signature);
  } catch (...) {
    out.verdict = verdict_for(Finding::Unreadable);
  }
  ERR_clear_error();
  return out;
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
  if (integrity && integrity->over_budget) {
    out.verdict = verdict_for(Finding::OverBudget);
    return out;
  }
  if (integrity) out.coverage = integrity->coverage;
  out.intact = integrity && integrity->digest_matches;
  CMS_SignerInfo* si = cms ? only_signer_info(cms.get()) : nullptr;
  if (!cms || !si || !integrity) {
    out.verdict = verdict_for(Finding::Unreadable);
    return out;
  }

  // The signer's certificate and the signature value; for a document time-stamp both are the
  // token's own.
  const bool document_timestamp = signature.is_document_timestamp();
  X509Ptr cert;
  bool token_ok = false;
  bool imprint_ok = false;
  std::optional<std::tm> token_time;
  X509Ptr tsa;
  bool token_readable = false;
  X509StackPtr token_certs;
  if (document_timestamp) {
    token_readable = true;
    out.signature_valid = token_verifies(cms.get(), cert);
    token_ok = out.signature_valid;
    imprint_ok = out.intact;
    try {
      token_time = signature.timestamp_time();
    } catch (const std::exception&) {
    }
    tsa = cert ? up_ref(cert.get()) : nullptr;
  } else {
    cert = certificate_of(cms.get(), si, nullptr);
    if (cert) out.signature_valid = signer_info_verifies(si, cert.get());
    if (CmsPtr token = attached_token(si)) {
      token_readable = true;
      token_certs.reset(CMS_get1_certs(token.get()));
      token_ok = token_verifies(token.get(), tsa);
      try {
        token_time = signature.timestamp_time();  // only when the imprint matches
      } catch (const std::exception&) {
      }
      imprint_ok = token_time.has_value();
    } else if (signature.has_timestamp_token()) {
      token_ok = false;  // an attribute that holds no readable token
    }
  }
  const bool has_token = document_timestamp || tsa || signature.has_timestamp_token();
  if (has_token) {
    out.timestamp_valid = token_ok && imprint_ok;
    if (*out.timestamp_valid) out.timestamp_time = token_time;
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
  } catch (const std::exception& e) {
    out.modification = Modification::Disallowed;
    out.modification_detail = e.what();
  }

  // The proven time: a valid time-stamp whose authority is trusted, else now.
  std::time_t proven = std::time(nullptr);
  bool proven_by_timestamp = false;
  X509StackPtr cms_certs(CMS_get1_certs(cms.get()));
  if (!document_timestamp && out.timestamp_valid.value_or(false) && out.timestamp_time && tsa) {
    std::tm when = *out.timestamp_time;
    const std::time_t at = timegm(&when);
    // The authority's chain at the time it vouches for. An authority revoked before that
    // time vouches for nothing; one whose status cannot be had is taken at its word, as the
    // chain of a document without validation data for it leaves no other choice.
    const ChainCheck authority =
        validator_->check(tsa.get(), token_certs ? token_certs.get() : cms_certs.get(), at);
    const bool authority_revoked = authority.revocation == Revocation::Revoked &&
                                   (!authority.revoked_at || *authority.revoked_at <= at);
    if (authority.status == ChainStatus::Trusted && authority_revoked) {
      token_ok = false;
      out.timestamp_valid = false;
      out.timestamp_time.reset();
    } else if (authority.status == ChainStatus::Trusted) {
      proven = at;
      proven_by_timestamp = true;
    }
  }

  ChainCheck chain;
  if (cert) chain = validator_->check(cert.get(), cms_certs.get(), proven);
  out.trusted = chain.status == ChainStatus::Trusted;
  out.revocation = chain.revocation;

  Finding finding = Finding::Passed;
  const bool revoked_in_time =
      chain.revocation == Revocation::Revoked &&
      (!proven_by_timestamp || !chain.revoked_at || *chain.revoked_at <= proven);
  if (!out.intact)
    finding = Finding::DigestMismatch;
  else if (!cert)
    finding = Finding::NoSigningCertificate;
  else if (!out.signature_valid)
    finding = Finding::SignatureValue;
  else if (!document_timestamp && has_token && token_readable && !imprint_ok)
    finding = Finding::TimestampForeign;
  else if (!document_timestamp && has_token && !token_ok)
    finding = Finding::TimestampBroken;
  else if (out.modification == Modification::Disallowed)
    finding = Finding::Modified;
  else if (chain.status == ChainStatus::NoChain)
    finding = Finding::NoChain;
  else if (chain.status == ChainStatus::Expired)
    finding = Finding::Expired;
  else if (chain.status == ChainStatus::NotYetValid)
    finding = Finding::NotYetValid;
  else if (chain.status == ChainStatus::Failed)
    finding = Finding::ChainFailure;
  else if (revoked_in_time)
    finding = Finding::Revoked;
  else if (chain.revocation == Revocation::Unknown)
    finding = Finding::RevocationUnknown;
  out.verdict = verdict_for(finding);
  return out;
}

}  // namespace pades_core::engine
