// What a certificate points at (its AIA OCSP and caIssuers links, its CRL distribution points)
// and the readers of what those links serve (a certificate or a CRL, in DER or PEM).
#pragma once

#include <string>
#include <vector>

#include "engine/base/ossl.h"

namespace pades_core::engine {

// The URI locations of the certificate's AIA entries of `method_nid` (NID_ad_OCSP or
// NID_ad_ca_issuers), at most a few.
std::vector<std::string> aia_urls(X509* cert, int method_nid);

// The URIs of the certificate's CRL distribution points, at most a few.
std::vector<std::string> crl_urls(X509* cert);

// A certificate from a caIssuers link, DER or PEM; null when it is neither.
X509Ptr parse_any_cert(const Bytes& bytes);

// A CRL, DER or PEM; null when it is neither.
X509CrlPtr parse_any_crl(const Bytes& bytes);

// The DER of a certificate (empty when it cannot be encoded).
Bytes cert_der(X509* cert);

// A certificate that issued itself (a root).
bool self_signed(X509* cert);

}  // namespace pades_core::engine
