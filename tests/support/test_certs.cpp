/*
 * Makes X.509 certificates in memory from a CertSpec, or loads one from a PEM file.
 * make_certificate generates a new P-256 key on each call, fills in the fields and signs last,
 * because the signature covers everything set before it. Failures detected here are thrown as
 * std::runtime_error, and the result is an owning pointer.
 */
#include "support/test_certs.h"

#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace velmora_test {

namespace {

using X509NamePtr = std::unique_ptr<X509_NAME, pades_core::ossl::Free<X509_NAME_free>>;

// The -1 and 0 append each attribute as a separate RDN, so the name keeps the order of `parts`.
X509NamePtr make_name(const std::vector<std::pair<std::string, std::string>>& parts) {
  X509NamePtr name(X509_NAME_new());
  for (const auto& [field, value] : parts)
    if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1)
      throw std::runtime_error("cannot add name attribute " + field);
  return name;
}

// Takes YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ; OpenSSL stores years before 2050 in the short form, so
// "20250101000000Z" becomes "250101000000Z".
void set_time(ASN1_TIME* time, const std::string& text) {
  if (ASN1_TIME_set_string_X509(time, text.c_str()) != 1)
    throw std::runtime_error("bad certificate time " + text);
}

}  // namespace

pades_core::engine::X509Ptr make_certificate(const CertSpec& spec) {
  pades_core::engine::EvpPkeyPtr key(EVP_EC_gen("P-256"));
  pades_core::engine::X509Ptr cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  // The field counts from zero: 2 means version 3.
  X509_set_version(cert.get(), 2);
  // The bytes are read as unsigned, so a single 0x80 is serial number 128, not a negative one.
  pades_core::engine::BignumPtr bn(
      BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr));
  pades_core::engine::Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  X509_set_serialNumber(cert.get(), serial.get());
  // OpenSSL copies the name, so the temporary may be freed right after the call.
  X509_set_subject_name(cert.get(), make_name(spec.subject).get());
  X509_set_issuer_name(cert.get(), make_name(spec.issuer).get());
  set_time(X509_getm_notBefore(cert.get()), spec.not_before);
  set_time(X509_getm_notAfter(cert.get()), spec.not_after);
  X509_set_pubkey(cert.get(), key.get());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign a test certificate");
  return cert;
}

pades_core::engine::X509Ptr read_pem_certificate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  pades_core::engine::X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  // Closed before the check, so the throw below cannot leak the file handle.
  std::fclose(f);
  if (!cert) throw std::runtime_error("no PEM certificate in " + path);
  return cert;
}

}  // namespace velmora_test
