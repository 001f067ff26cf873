// The one way a certificate's revocation status is read: from an OCSP response (signed by the
// issuer or a responder it authorised, under the given anchors, naming the certificate by its
// CertID) or a CRL (from the issuer, signed by it). Data fetched now must be current (OCSP
// thisUpdate/nextUpdate, with a week's age limit when the responder neither echoes our nonce
// nor gives a nextUpdate; a CRL before its nextUpdate); data kept from earlier (a /DSS) speaks
// for the time it was made. Online, OCSP from the AIA responders comes first, then the CRL
// distribution points, through a chain builder's budget.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/ossl.h"
#include "engine/net/chain_builder.h"

namespace pades_core::engine {

enum class Revocation { Good, Revoked, Unknown };

// "good", "revoked", "unknown".
std::string revocation_name(Revocation revocation);

struct StatusAnswer {
  Revocation status = Revocation::Unknown;
  std::optional<std::time_t> revoked_at;
  bool from_ocsp = false;
  Bytes evidence;     // the DER OCSPResponse or CRL that settled the status
  X509Ptr responder;  // an OCSP responder other than the issuer, whose own status matters
  std::string why;    // what was tried and failed, "; "-separated, for an error text
};

// Whether the data must be current now (fetched now) or may be old (kept in the document).
enum class Freshness { Current, Kept };

// The status an OCSP response gives `cert`. `untrusted` helps find the responder's chain;
// `anchors` are the roots it must lead to. `request`, when given, is the request whose nonce
// the response must echo if it has one.
StatusAnswer ocsp_status(const Bytes& der, X509* cert, X509* issuer, STACK_OF(X509) * untrusted,
                         X509_STORE* anchors, Freshness freshness, OCSP_REQUEST* request = nullptr);

// The status a CRL gives `cert`; Unknown when it is not the issuer's.
StatusAnswer crl_status(const Bytes& der, X509* cert, X509* issuer, Freshness freshness);

// Whether evidence that settled `cert`'s status earlier (an answer of fetch_status) is still
// current by the rules data fetched now must meet: an OCSP response within its validity period
// (a week without nextUpdate), a CRL before its nextUpdate. Its signature was checked when it
// was fetched and is not checked again.
bool still_current(const StatusAnswer& answer, X509* cert, X509* issuer);

// Fetches the status of `cert` now: OCSP first, then CRLs. `anchors` null: the self-signed
// certificates the builder holds are the roots (national CAs are on no trust list). `extra`
// (the certificates of the signature being checked) helps find a responder's chain.
StatusAnswer fetch_status(ChainBuilder& builder, X509* cert, X509* issuer, X509_STORE* anchors,
                          STACK_OF(X509) * extra = nullptr);

// The status that data kept in a document (its OCSP responses, then its CRLs) gives `cert`,
// as of when the data was made, with the self-signed certificates the builder holds as the
// roots; Unknown when none of it speaks for the certificate. Nothing is fetched.
StatusAnswer kept_status(const ChainBuilder& builder, X509* cert, X509* issuer,
                         const std::vector<Bytes>& ocsp_responses, const std::vector<Bytes>& crls);

}  // namespace pades_core::engine
