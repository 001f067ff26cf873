#include "engine/verify/facts_collector.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace pades_core::engine {

std::string sha256_of(const unsigned char* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

namespace {

Bytes der_of(X509* cert) {
  unsigned char* out = nullptr;
  const int length = i2d_X509(cert, &out);
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  Bytes der(out, out + length);
  OPENSSL_free(out);
  return der;
}

}  // namespace

FactsCollector::FactsCollector(ValidationFacts& facts, STACK_OF(X509) * signature_certs,
                               const std::set<std::string>& document_certs)
    : facts_(facts), signature_certs_(signature_certs), document_certs_(document_certs) {}

std::size_t FactsCollector::add(ObjectKind kind, const Bytes& der, ObjectSource source) {
  std::string digest = sha256_of(der.data(), der.size());
  for (std::size_t i = 0; i < facts_.objects.size(); ++i)
    if (facts_.objects[i].kind == kind && facts_.objects[i].sha256 == digest) return i;
  facts_.objects.push_back({kind, std::move(digest), source});
  return facts_.objects.size() - 1;
}

std::size_t FactsCollector::certificate(X509* cert, bool anchor) {
  const Bytes der = der_of(cert);
  ObjectSource source = ObjectSource::Fetched;
  if (anchor) {
    source = ObjectSource::TrustStore;
  } else if (document_certs_.count(sha256_of(der.data(), der.size()))) {
    source = ObjectSource::Document;
  } else {
    for (int i = 0; signature_certs_ && i < sk_X509_num(signature_certs_); ++i)
      if (X509_cmp(sk_X509_value(signature_certs_, i), cert) == 0) source = ObjectSource::Signature;
  }
  // A certificate of the signature that the /DSS holds too came with the signature first.
  if (source == ObjectSource::Document)
    for (int i = 0; signature_certs_ && i < sk_X509_num(signature_certs_); ++i)
      if (X509_cmp(sk_X509_value(signature_certs_, i), cert) == 0) source = ObjectSource::Signature;
  return add(ObjectKind::Certificate, der, source);
}

std::vector<std::size_t> FactsCollector::chain(const ChainCheck& check) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < check.chain.size(); ++i) {
    const bool anchor = check.status == ChainStatus::Trusted && i + 1 == check.chain.size();
    out.push_back(certificate(check.chain[i].get(), anchor));
  }
  for (const UsedRevocationData& data : check.revocation_data)
    add(data.ocsp ? ObjectKind::OcspResponse : ObjectKind::Crl, data.der,
        data.fetched ? ObjectSource::Fetched : ObjectSource::Document);
  return out;
}

}  // namespace pades_core::engine
