#include "engine/base/x509_reader.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace pades_core {

namespace {

// "commonName" -> "common_name"; an attribute without a known name keeps its dotted OID.
std::string attribute_name(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  const char* long_name = nid == NID_undef ? nullptr : OBJ_nid2ln(nid);
  if (!long_name) {
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, object, 1);
    return n > 0 ? std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1))
                 : std::string();
  }
  std::string out;
  for (const char* p = long_name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isupper(c)) {
      if (!out.empty()) out += '_';
      out += static_cast<char>(std::tolower(c));
    } else if (c == ' ' || c == '-') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string utf8_text(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  const int len = ASN1_STRING_to_UTF8(&utf8, value);
  if (len < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  return out;
}

std::optional<std::tm> to_tm(const ASN1_TIME* time) {
  if (!time) return std::nullopt;
  std::tm out{};
  if (ASN1_TIME_to_tm(time, &out) != 1) return std::nullopt;
  out.tm_isdst = 0;
  return out;
}

}  // namespace

engine::X509Ptr parse_certificate_der(std::span<const unsigned char> der) {
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  engine::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes after the certificate mean the value is something else.
  if (cert && p != der.data() + der.size()) cert.reset();
  return cert;
}

NameParts _name_parts(const X509_NAME* name) {
  NameParts parts;
  if (!name) return parts;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    if (!entry) continue;
    const std::string key = attribute_name(X509_NAME_ENTRY_get_object(entry));
    const std::string value = utf8_text(X509_NAME_ENTRY_get_data(entry));
    if (key.empty()) continue;
    auto it = parts.begin();
    for (; it != parts.end(); ++it)
      if (it->first == key) break;
    if (it == parts.end())
      parts.emplace_back(key, value);
    else
      it->second += ", " + value;
  }
  return parts;
}

NameParts subject_parts(const X509* cert) {
  return cert ? _name_parts(X509_get_subject_name(cert)) : NameParts{};
}

NameParts issuer_parts(const X509* cert) {
  return cert ? _name_parts(X509_get_issuer_name(cert)) : NameParts{};
}

std::string name_value(const NameParts& parts, const std::string& attribute) {
  for (const auto& [key, value] : parts)
    if (key == attribute) return value;
  return {};
}

std::string serial_hex(const X509* cert) {
  if (!cert) return {};
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  engine::BignumPtr bn(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
  if (!bn) return {};
  char* hex = BN_bn2hex(bn.get());
  if (!hex) return {};
  std::string text(hex);
  OPENSSL_free(hex);
  const bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  return negative ? "-" + digits : digits;
}

std::optional<std::tm> not_before_utc(const X509* cert) {
  return cert ? to_tm(X509_get0_notBefore(cert)) : std::nullopt;
}

std::optional<std::tm> not_after_utc(const X509* cert) {
  return cert ? to_tm(X509_get0_notAfter(cert)) : std::nullopt;
}

std::string public_key_algorithm(const X509* cert) {
  if (!cert) return {};
  std::string name;
  if (EVP_PKEY* key = X509_get0_pubkey(cert)) {
    if (const char* type = EVP_PKEY_get0_type_name(key)) name = type;
  }
  if (name.empty()) {
    // The key itself did not decode (unknown curve, ...): name the algorithm by its OID.
    ASN1_OBJECT* algorithm = nullptr;
    if (X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert)) ==
            1 &&
        algorithm) {
      const int nid = OBJ_obj2nid(algorithm);
      if (nid == NID_rsaEncryption)
        name = "RSA";
      else if (nid == NID_X9_62_id_ecPublicKey)
        name = "EC";
      else if (const char* sn = OBJ_nid2sn(nid); nid != NID_undef && sn)
        name = sn;
    }
  }
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace pades_core
