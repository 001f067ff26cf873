// Cryptographic constraints: until when each digest algorithm and key size that a signature
// relies on stays acceptable, and which one a signature relies on that no longer was at a
// given time. The dates are kept in one table (crypto_constraints.cpp).
#pragma once

#include <openssl/cms.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace pades_core::engine {

// One mechanism a signature relies on: a digest algorithm (by OpenSSL NID), or a public key
// of a family and size.
struct Mechanism {
  enum class Family { Digest, Rsa, Dsa, Ec, EdDsa };
  Family family = Family::Digest;
  int digest_nid = 0;  // for a digest
  int bits = 0;        // for a key: the modulus (RSA, DSA) or the curve's order (EC)
};

// A calendar day, UTC.
struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
};

// A mechanism that was no longer acceptable, and since when.
struct Weakness {
  std::string name;                       // "algoritam SHA-1", "RSA ključ od 1024 bita"
  std::optional<Day> since;               // absent: never acceptable for electronic signatures
  std::optional<std::time_t> since_time;  // the first second of `since`, UTC
  std::string oid;                        // the digest's or the key algorithm's object identifier
  int key_bits = 0;                       // 0 for a digest
  // "algoritam SHA-1, koji od 1. 1. 2010. nije dovoljno siguran", in Montenegrin.
  std::string describe() const;
};

// The first of `used` that was not acceptable at `at`; absent when all of them were.
std::optional<Weakness> first_unacceptable(const std::vector<Mechanism>& used, std::time_t at);

// What a SignerInfo relies on with its signer's certificate: its digest algorithm (which
// hashes the signed bytes and the signed attributes), the digest its signature algorithm
// names (RSA-PSS: its parameters'), and the certificate's public key. What cannot be read is
// left out: such a signature fails its own checks before these matter.
std::vector<Mechanism> mechanisms_of(CMS_SignerInfo* si, X509* cert);

// What a time-stamp token relies on: its SignerInfo's with its authority's certificate, and
// the digest of its message imprint (for a document time-stamp, the document's bytes).
std::vector<Mechanism> token_mechanisms(CMS_ContentInfo* token, X509* tsa, TS_TST_INFO* info);

}  // namespace pades_core::engine
