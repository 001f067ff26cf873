// The X.509 reader that token listing, the stamp and signature inspection share: subject and
// issuer as ordered attribute maps, serial number, validity and key algorithm. Never throws
// from the readers; a field that cannot be read is empty/absent.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "engine/base/ossl.h"
#include "pades_core/signature_info.h"

namespace pades_core {

// Parses DER bytes; null when they are not a certificate.
engine::X509Ptr parse_certificate_der(std::span<const unsigned char> der);

// The distinguished name as (attribute name, text) pairs in the certificate's order. Names are
// lower case with underscores: "common_name", "organization_name", "organizational_unit_name",
// "country_name", "serial_number", "locality_name", ...; an attribute that occurs several times
// is one entry with its values joined by ", " (at the place of its first occurrence).
NameParts _name_parts(const X509_NAME* name);
NameParts subject_parts(const X509* cert);
NameParts issuer_parts(const X509* cert);

// The value of one attribute ("" when missing).
std::string name_value(const NameParts& parts, const std::string& attribute);

// Serial number in upper-case hexadecimal, no prefix, no leading zeros ("0" for zero).
std::string serial_hex(const X509* cert);

// Validity in UTC (broken-down time, tm_isdst 0); absent when unreadable.
std::optional<std::tm> not_before_utc(const X509* cert);
std::optional<std::tm> not_after_utc(const X509* cert);

// The public key algorithm's name in upper case: "RSA", "EC", "ED25519", ...
std::string public_key_algorithm(const X509* cert);

}  // namespace pades_core
