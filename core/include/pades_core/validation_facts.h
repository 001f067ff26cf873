// What the verification of one signature rested on: the objects it used (certificates, OCSP
// responses, CRLs, time-stamps), each named by its SHA-256 digest and where it came from, and
// the times it reasoned with. A validation report is written from these; the window and the
// command line show the verdict from SignatureInfo itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pades_core {

// Where a validation object came from.
enum class ObjectSource {
  Document,   // the document's /DSS
  Signature,  // the signature's own CMS (its certificates, its attached time-stamp)
  Fetched,    // fetched over the network during the verification
  TrustStore  // a trusted root: the system's store or a file the user trusts
};

enum class ObjectKind { Certificate, OcspResponse, Crl, Timestamp };

struct ValidationObject {
  ObjectKind kind = ObjectKind::Certificate;
  std::string sha256;  // the digest of its DER encoding, 32 raw bytes
  ObjectSource source = ObjectSource::Signature;
};

// Times are seconds since 1970-01-01 UTC.
struct ValidationFacts {
  // The digest of the signature value (a document time-stamp: of its token's signature), 32
  // raw bytes; "" when the signature could not be read that far. Identifies the signature.
  std::string signature_value_sha256;
  bool document_timestamp = false;
  // When the verification ran.
  std::int64_t validation_time = 0;
  // The earliest time the signature is proven to have existed: a trusted signature time-stamp
  // (or the document time-stamp's own time), else the validation time.
  std::int64_t best_signature_time = 0;
  bool best_time_from_timestamp = false;
  // The self-reported signing time (/M), in UTC when it carries a zone; absent without one.
  std::optional<std::int64_t> signing_time;
  // The time of a valid signature time-stamp; absent without one.
  std::optional<std::int64_t> timestamp_time;
  // Indexes into `objects`: the signer's certificate, its chain up to and including the
  // anchor (when the chain was built), the signature time-stamp.
  std::optional<std::size_t> signer_certificate;
  std::vector<std::size_t> chain;
  std::optional<std::size_t> timestamp;
  // Every object the verification used, each once.
  std::vector<ValidationObject> objects;
  // What was no longer acceptable when the signature is proven to have existed (the verdict
  // CRYPTO_CONSTRAINTS_FAILURE_NO_POE): a digest algorithm's or a key's object identifier
  // ("1.3.14.3.2.26", "1.2.840.113549.1.1.1"), the key's size in bits (0 for a digest), and the
  // last second it was acceptable (absent: never).
  struct WeakAlgorithm {
    std::string oid;
    int key_bits = 0;
    std::optional<std::int64_t> acceptable_until;
  };
  std::optional<WeakAlgorithm> weak_algorithm;
};

}  // namespace pades_core
