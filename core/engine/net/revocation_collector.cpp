/*
 * Collects the certificates, OCSP responses and CRLs that prove the signers of CMS signatures were
 * not revoked. collect_all() resets the state of the previous run, puts the certificates at hand
 * into a new chain builder, has gather_signers() find the signer certificates and then calls
 * cover() on each. cover() settles one certificate, from kept data first and the cache or network
 * second, and recurses to its issuer and to a separate OCSP responder. The sets of DER encodings
 * keep both the walk and the returned data free of duplicates. A revoked certificate or one
 * without a status ends the whole collection with a RevocationError.
 */
#include "engine/net/revocation_collector.h"

#include <string>
#include <vector>

#include "engine/base/x509_reader.h"
#include "engine/net/certificate_links.h"
#include "engine/net/revocation_status.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Responders' certificates are walked too, but never deeper than this.
constexpr int kMaxDepth = 8;

// A subject with neither name still yields empty quotes and the serial number, so the message
// identifies the certificate.
std::string describe(X509* cert) {
  std::string cn = name_value(subject_parts(cert), "common_name");
  if (cn.empty()) cn = name_value(subject_parts(cert), "organization_name");
  return "'" + cn + "' (serijski broj " + serial_hex(cert) + ")";
}

}  // namespace

// chains_ stays empty here; cover() and gather_signers() dereference it, so they may run only
// after collect_all() has emplaced it.
RevocationCollector::RevocationCollector(HttpLimits limits, std::shared_ptr<ValidationCache> cache)
    : limits_(limits), cache_(std::move(cache)) {}

// cert_ders_ also holds the certificates of the kept data, which is why those are dropped here
// instead of being returned again.
void RevocationCollector::add_certificate(X509* cert) {
  Bytes der = cert_der(cert);
  if (cert_ders_.insert(der).second) data_.certificates.push_back(std::move(der));
}

void RevocationCollector::cover(X509* cert, int depth) {
  // A signer starts at depth 0 and depth 8 is still handled, so at most eight certificates above a
  // signer are looked at.
  if (depth > kMaxDepth) return;
  const Bytes der = cert_der(cert);
  // Marked before its status is known: a responder certificate restarts at depth 1, so this set,
  // not the depth, ends a walk that comes back to the same certificate.
  if (!covered_.insert(der).second) return;
  add_certificate(cert);
  if (self_signed(cert)) return;  // a root needs no revocation data
  // The whole chain up to its root must be at hand before a response can be checked.
  const std::vector<X509*> above = chains_->chain_above(cert);
  if (above.empty())
    throw RevocationError("Ne mogu naći izdavača certifikata " + describe(cert) +
                          " (ni među priloženim certifikatima ni preko AIA caIssuers veze).");
  X509* issuer = above.front();
  // Data the document already keeps for the certificate settles it: nothing is asked or added.
  if (kept_) {
    StatusAnswer kept = kept_status(*chains_, cert, issuer, kept_->ocsp_responses, kept_->crls);
    // Only a good kept status settles the matter. A kept Revoked or Unknown falls through to the
    // cache or the network, whose answer then decides.
    if (kept.status == Revocation::Good) {
      if (kept.responder) {
        X509* responder = kept.responder.get();
        add_certificate(responder);
        chains_->add(up_ref(responder));
        // A negative index means the extension is absent, so the responder's own status has to be
        // covered as well.
        if (X509_get_ext_by_NID(responder, NID_id_pkix_OCSP_noCheck, -1) < 0) cover(responder, 1);
      }
      // The kept data may speak for this certificate and not for its issuer, so the walk goes on
      // upwards.
      cover(issuer, depth + 1);
      return;
    }
  }
  // The fetch is handed to the cache as a callback. The null anchors make the self-signed
  // certificates in chains_ the roots.
  StatusAnswer answer =
      cache_ ? cache_->status(cert, issuer,
                              [&] { return fetch_status(*chains_, cert, issuer, nullptr); })
             : fetch_status(*chains_, cert, issuer, nullptr);
  if (answer.status == Revocation::Revoked)
    throw RevocationError("Certifikat " + describe(cert) + " je opozvan (" +
                          (answer.from_ocsp ? "OCSP" : "CRL") + ": revoked).");
  // `why` starts with a separator, which substr(2) cuts: "; no OCSP address; no CRL distribution
  // point" becomes "no OCSP address; no CRL distribution point".
  if (answer.status != Revocation::Good)
    throw RevocationError("Ne mogu dobiti podatke o opozivu (OCSP/CRL) za certifikat " +
                          describe(cert) + ": " +
                          (answer.why.size() > 2 ? answer.why.substr(2) : "nema odgovora"));
  if (answer.from_ocsp) {
    // The set stores a copy, so the move that follows takes nothing from it. Certificates of one
    // issuer often share a CRL, and the same check below returns it once.
    if (ocsp_seen_.insert(answer.evidence).second)
      data_.ocsp_responses.push_back(std::move(answer.evidence));
  } else if (crl_seen_.insert(answer.evidence).second) {
    data_.crls.push_back(std::move(answer.evidence));
  }
  // The responder's own certificate is part of what a verifier needs later, and so is its
  // status unless it is exempt from checks.
  if (answer.responder) {
    X509* responder = answer.responder.get();
    add_certificate(responder);
    chains_->add(up_ref(responder));
    if (X509_get_ext_by_NID(responder, NID_id_pkix_OCSP_noCheck, -1) < 0) cover(responder, 1);
  }
  cover(issuer, depth + 1);
}

// The empty kept data is a temporary that lives until collect_all() returns, which is as long as
// kept_ points to it.
ValidationData RevocationCollector::collect(std::span<const unsigned char> cms_der) {
  return collect_all({Bytes(cms_der.begin(), cms_der.end())}, {});
}

ValidationData RevocationCollector::collect_all(const std::vector<Bytes>& cms_ders,
                                                const ValidationData& kept) {
  // An earlier run leaves data_ moved from, or half filled if it threw, so everything is cleared
  // before use.
  data_ = {};
  covered_.clear();
  cert_ders_.clear();
  ocsp_seen_.clear();
  crl_seen_.clear();
  chains_.emplace(limits_, true);
  // What the document holds is at hand and is not returned again.
  for (const Bytes& der : kept.certificates) {
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) continue;
    // Stored as cert_der() of the parsed certificate, the same form that add_certificate() looks
    // up.
    cert_ders_.insert(cert_der(cert.get()));
    chains_->add(std::move(cert));
  }
  ossl::drain_errors();
  kept_ = &kept;
  // Clears kept_ on return and on a throw alike, so the pointer never outlasts the caller's
  // object.
  struct Forget {
    const ValidationData*& kept;
    ~Forget() { kept = nullptr; }
  } forget{kept_};
  if (cache_) {
    for (auto& cert : cache_->certificates()) chains_->add(std::move(cert));
  }
  // What this collection found serves the next one of the series, also after a failure.
  struct Share {
    // References suffice: both members outlive this local guard, and its destructor sees the
    // certificates added up to the end of the run.
    const std::shared_ptr<ValidationCache>& cache;
    const ChainBuilder& chains;
    ~Share() {
      if (cache) cache->remember_certificates(chains.certificates());
    }
  } share{cache_, *chains_};

  std::vector<X509Ptr> leaves;
  for (const Bytes& cms_der : cms_ders) gather_signers(cms_der, leaves);
  ossl::drain_errors();
  if (leaves.empty()) throw RevocationError("Potpis ne sadrži certifikat potpisnika.");
  for (const auto& leaf : leaves) cover(leaf.get(), 0);
  return std::move(data_);
}

// Appends to `leaves` the certificate of each signer it can match, and puts the CMS's certificates
// into chains_ so that cover() can build chains from them.
void RevocationCollector::gather_signers(std::span<const unsigned char> cms_der,
                                         std::vector<X509Ptr>& leaves) {
  const unsigned char* p = cms_der.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cms_der.size())));
  if (!cms) throw RevocationError("Potpis (CMS) se ne može pročitati: " + ossl::drain_errors());

  // Signers of the signature and of a signature time-stamp it carries; a signer certificate
  // that the CMS leaves out may be among those at hand (a /DSS).
  auto signer_among = [&](CMS_SignerInfo* si, STACK_OF(X509) * certs) {
    // A comparison result of 0 means the signer identifier matches. The CMS's own certificates are
    // tried before those in chains_.
    for (int j = 0; certs && j < sk_X509_num(certs); ++j)
      if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs, j)) == 0) {
        // The stack releases its certificates when this method ends, while `leaves` lives on, so
        // it needs a reference of its own.
        leaves.push_back(up_ref(sk_X509_value(certs, j)));
        return;
      }
    for (const auto& cert : chains_->certificates())
      if (CMS_SignerInfo_cert_cmp(si, cert.get()) == 0) {
        leaves.push_back(up_ref(cert.get()));
        return;
      }
  };
  X509StackPtr certs(CMS_get1_certs(cms.get()));
  for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i)
    chains_->add(up_ref(sk_X509_value(certs.get(), i)));
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
  for (int i = 0; i < sk_CMS_SignerInfo_num(infos); ++i) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, i);
    signer_among(si, certs.get());
    // Starting from -1 finds the first time-stamp attribute; a signer without one is finished
    // here.
    const int idx = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    if (idx < 0) continue;
    X509_ATTRIBUTE* attr = CMS_unsigned_get_attr(si, idx);
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
    if (!value || value->type != V_ASN1_SEQUENCE) continue;
    // For a SEQUENCE, OpenSSL keeps the complete encoding with tag and length, so the bytes can be
    // parsed directly as a CMS.
    const unsigned char* tp = value->value.sequence->data;
    CmsPtr token(d2i_CMS_ContentInfo(nullptr, &tp, value->value.sequence->length));
    // An unreadable time-stamp token is passed over, whereas an unreadable signature throws above.
    if (!token) continue;
    X509StackPtr tcerts(CMS_get1_certs(token.get()));
    for (int k = 0; tcerts && k < sk_X509_num(tcerts.get()); ++k)
      chains_->add(up_ref(sk_X509_value(tcerts.get(), k)));
    STACK_OF(CMS_SignerInfo)* tinfos = CMS_get0_SignerInfos(token.get());
    for (int k = 0; k < sk_CMS_SignerInfo_num(tinfos); ++k)
      signer_among(sk_CMS_SignerInfo_value(tinfos, k), tcerts.get());
  }
}

}  // namespace pades_core::engine
