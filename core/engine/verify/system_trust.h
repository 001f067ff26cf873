// The operating system's trusted root certificates in an OpenSSL store: Windows' own "ROOT"
// certificate store there, OpenSSL's default folders elsewhere. Called after the user's own
// anchors are in the store: a system root sharing a subject with one of them is added too.
#pragma once

#include <openssl/x509.h>

namespace pades_core::engine {

void add_system_roots(X509_STORE* store);

}  // namespace pades_core::engine
