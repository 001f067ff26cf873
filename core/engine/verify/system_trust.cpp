#include "engine/verify/system_trust.h"

#include "engine/base/ossl.h"

// After every OpenSSL header: wincrypt.h defines X509_NAME, OCSP_RESPONSE and a few more as
// macros, which would break OpenSSL's declarations of the same names.
#ifdef _WIN32
#include <windows.h>
// After windows.h: wincrypt.h needs its types.
#include <wincrypt.h>
#endif

namespace pades_core::engine {

#ifdef _WIN32

// OpenSSL's default folders do not exist on Windows; the current user's view of the "ROOT"
// store holds the machine's and the user's trusted roots.
void add_system_roots(X509_STORE* store) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (!roots) return;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(roots, nullptr); c;
       c = CertEnumCertificatesInStore(roots, c)) {
    const unsigned char* der = c->pbCertEncoded;
    X509Ptr cert(d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded)));
    if (cert) X509_STORE_add_cert(store, cert.get());
  }
  CertCloseStore(roots, 0);
}

#else

void add_system_roots(X509_STORE* store) { X509_STORE_set_default_paths(store); }

#endif

}  // namespace pades_core::engine
