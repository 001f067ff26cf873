// The X.509 reader against the fixture's certificates and certificates made here, with the
// openssl command as the independent reference where it can be one.
#include "engine/base/x509_reader.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>

#include "support/fixture.h"

namespace {

using pades_core::engine::Bytes;
using pades_core::engine::EvpPkeyPtr;
using pades_core::engine::X509Ptr;
using velmora_test::fixture;

// Gives a null pointer when the text holds no readable PEM certificate, so tests assert on the
// result before using it.
X509Ptr load_pem(const std::string& path) {
  const std::string pem = velmora_test::read_file(path);
  // The BIO reads straight from `pem` without copying it, so `pem` has to be declared first and
  // outlive it.
  pades_core::engine::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Bytes to_der(X509* cert) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself; it has to go back through
  // OPENSSL_free once the bytes are copied.
  const int len = i2d_X509(cert, &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// EVP_PKEY_Q_keygen is variadic and its extra argument depends on the type: a curve name for EC, a
// bit count for RSA, nothing for the others. The RSA size must be a real size_t, since a plain int
// would be read with the wrong width.
EvpPkeyPtr make_key(const char* type) {
  if (std::string(type) == "EC")
    return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (std::string(type) == "RSA")
    return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
  return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, type));
}

struct Entry {
  const char* field;  // short name or dotted OID
  std::string value;
};

// A self-signed certificate with the given subject, serial and validity (seconds since 1970).
X509Ptr make_cert(const std::vector<Entry>& subject, long serial, time_t from, time_t to,
                  const char* key_type = "EC") {
  EvpPkeyPtr key = make_key(key_type);
  X509Ptr cert(X509_new());
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // This points into the certificate, so entries added below land in the subject directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Position -1 with set 0 appends each entry as an RDN of its own, which keeps the caller's order
  // and lets an attribute such as CN occur twice.
  for (const auto& e : subject)
    X509_NAME_add_entry_by_txt(name, e.field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(e.value.data()),
                               static_cast<int>(e.value.size()), -1, 0);
  // The name is copied here, so the subject has to be complete first.
  X509_set_issuer_name(cert.get(), name);
  ASN1_TIME_set(X509_getm_notBefore(cert.get()), from);
  ASN1_TIME_set(X509_getm_notAfter(cert.get()), to);
  X509_set_pubkey(cert.get(), key.get());
  // Ed25519 does its own hashing, and X509_sign fails for it if a digest is named.
  const bool no_digest = std::string(key_type) == "ED25519";
  // Signing comes last because the signature covers all the fields set above.
  X509_sign(cert.get(), key.get(), no_digest ? nullptr : EVP_sha256());
  return cert;
}

std::string openssl_serial(const std::string& pem_path) {
  auto r = velmora_test::run_command({"openssl", "x509", "-in", pem_path, "-noout", "-serial"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The command prints a line like `serial=0A0B`; only what follows the equals sign is kept.
  std::string hex = r.output.substr(r.output.find('=') + 1);
  while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back()))) hex.pop_back();
  // Drops leading zeros but leaves at least one digit: "0A0B" becomes "A0B", while in "00" no
  // other digit is found, so size - 1 = 1 character goes and "0" stays.
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  return hex;
}

TEST(X509Reader, ParsesTheFixtureSignerSubjectInCertificateOrder) {
  X509Ptr pem = load_pem(fixture("SIGNER_RSA_CERT"));
  ASSERT_TRUE(pem);
  // The certificate goes through DER and back so that the parser under test, not the PEM loader,
  // supplies what is checked.
  X509Ptr cert = pades_core::parse_certificate_der(to_der(pem.get()));
  ASSERT_TRUE(cert);
  const auto parts = pades_core::subject_parts(cert.get());
  EXPECT_EQ(pades_core::name_value(parts, "common_name"), "Đorđe Šćepanović");
  EXPECT_EQ(pades_core::name_value(parts, "country_name"), "ME");
  EXPECT_FALSE(pades_core::name_value(parts, "organization_name").empty());
  const std::string id = pades_core::name_value(parts, "serial_number");
  EXPECT_EQ(id.size(), 13u);
  EXPECT_TRUE(std::all_of(id.begin(), id.end(), ::isdigit)) << id;
  // Two OU attributes become one entry joined by ", ".
  const std::string ou = pades_core::name_value(parts, "organizational_unit_name");
  EXPECT_NE(ou.find(", "), std::string::npos) << ou;
  EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                          [](const auto& p) { return p.first == "organizational_unit_name"; }),
            1);
  EXPECT_EQ(pades_core::public_key_algorithm(cert.get()), "RSA");
  // An absent attribute reads as an empty string, not as an error.
  EXPECT_EQ(pades_core::name_value(parts, "no_such_attribute"), "");
}

TEST(X509Reader, RepeatedAttributesJoinAtTheirFirstPlace) {
  // Six entries give five parts: the second CN joins the first at index 0, and O keeps its place
  // after it. An OID without a known name keeps its dotted form as the key.
  X509Ptr cert = make_cert({{"CN", "Prvi"},
                            {"O", "Firma"},
                            {"CN", "Drugi"},
                            {"stateOrProvinceName", "Primorje"},
                            {"1.2.3.4.5", "x"},
                            {"emailAddress", "a@b.me"}},
                           5, 0, 100);
  const auto parts = pades_core::subject_parts(cert.get());
  const pades_core::NameParts expected{{"common_name", "Prvi, Drugi"},
                                       {"organization_name", "Firma"},
                                       {"state_or_province_name", "Primorje"},
                                       {"1.2.3.4.5", "x"},
                                       {"email_address", "a@b.me"}};
  EXPECT_EQ(parts, expected);
  // make_cert copies the subject into the issuer, so both must read alike.
  EXPECT_EQ(pades_core::issuer_parts(cert.get()), expected);
}

TEST(X509Reader, SubjectWithoutCommonNameHasNone) {
  X509Ptr cert = load_pem(fixture("NOCN_CERT"));
  ASSERT_TRUE(cert);
  const auto parts = pades_core::subject_parts(cert.get());
  // Shows that the name itself was read, so the empty common name below means the attribute is
  // missing.
  EXPECT_FALSE(parts.empty());
  EXPECT_EQ(pades_core::name_value(parts, "common_name"), "");
  X509Ptr issued = load_pem(fixture("ISSUER_NOCN_CERT"));
  ASSERT_TRUE(issued);
  const auto issuer = pades_core::issuer_parts(issued.get());
  EXPECT_EQ(pades_core::name_value(issuer, "common_name"), "");
  EXPECT_FALSE(pades_core::name_value(issuer, "organization_name").empty());
}

TEST(X509Reader, SerialMatchesOpensslWithoutLeadingZeros) {
  for (const char* key : {"SERIAL00_CERT", "SIGNER_RSA_CERT", "SIGNER_EC_CERT", "ROOT_CERT"}) {
    SCOPED_TRACE(key);
    X509Ptr cert = load_pem(fixture(key));
    ASSERT_TRUE(cert);
    const std::string serial = pades_core::serial_hex(cert.get());
    EXPECT_EQ(serial, openssl_serial(fixture(key)));
    EXPECT_NE(serial.front(), '0');
  }
  // Zero still has to give one digit.
  EXPECT_EQ(pades_core::serial_hex(make_cert({{"CN", "z"}}, 0, 0, 1).get()), "0");
  // The bytes 0A 0B lose only the leading zero digit; the inner one stays.
  EXPECT_EQ(pades_core::serial_hex(make_cert({{"CN", "z"}}, 0x0a0b, 0, 1).get()), "A0B");
}

TEST(X509Reader, ValidityInUtc) {
  // 2001-02-03 04:05:06 UTC and 2049-12-31 23:59:59 UTC.
  X509Ptr cert = make_cert({{"CN", "v"}}, 1, 981173106, 2524607999);
  const auto from = pades_core::not_before_utc(cert.get());
  const auto to = pades_core::not_after_utc(cert.get());
  ASSERT_TRUE(from && to);
  // struct tm counts years from 1900 and months from 0, so 101 and 1 stand for February 2001.
  EXPECT_EQ(from->tm_year, 101);
  EXPECT_EQ(from->tm_mon, 1);
  EXPECT_EQ(from->tm_mday, 3);
  EXPECT_EQ(from->tm_hour, 4);
  EXPECT_EQ(from->tm_min, 5);
  EXPECT_EQ(from->tm_sec, 6);
  EXPECT_EQ(to->tm_year, 149);
  EXPECT_EQ(to->tm_mon, 11);
  EXPECT_EQ(to->tm_mday, 31);
  EXPECT_EQ(to->tm_hour, 23);
  EXPECT_EQ(to->tm_isdst, 0);
  // A null certificate yields no date.
  EXPECT_FALSE(pades_core::not_after_utc(nullptr));
}

TEST(X509Reader, KeyAlgorithmNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"RSA", "RSA"}, {"EC", "EC"}, {"ED25519", "ED25519"}};
  for (const auto& [type, name] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(pades_core::public_key_algorithm(make_cert({{"CN", "k"}}, 1, 0, 1, type).get()),
              name);
  }
  X509Ptr ec = load_pem(fixture("SIGNER_EC_CERT"));
  ASSERT_TRUE(ec);
  EXPECT_EQ(pades_core::public_key_algorithm(ec.get()), "EC");
}

TEST(X509Reader, MalformedDerGivesNull) {
  X509Ptr cert = make_cert({{"CN", "m"}}, 1, 0, 1);
  const Bytes der = to_der(cert.get());
  // The untouched bytes must parse, or the refusals below would prove nothing.
  ASSERT_TRUE(pades_core::parse_certificate_der(der));
  Bytes truncated(der.begin(), der.end() - 1);
  // d2i_X509 alone stops at the certificate's end and ignores what follows, so refusing this extra
  // byte takes a check that the whole input was used.
  Bytes trailing = der;
  trailing.push_back(0);
  const Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
  for (const Bytes& bad : {Bytes{}, truncated, trailing, garbage})
    EXPECT_FALSE(pades_core::parse_certificate_der(bad)) << bad.size();
}

}  // namespace
