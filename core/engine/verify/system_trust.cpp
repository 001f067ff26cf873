#include "engine/verify/system_trust.h"

#include <openssl/err.h>

#include "engine/base/ossl.h"

// After every OpenSSL header: wincrypt.h defines X509_NAME, OCSP_RESPONSE and a few more as
// macros, which would break OpenSSL's declarations of the same names.
#ifdef _WIN32
#include <windows.h>
// After windows.h: wincrypt.h needs its types.
#include <wincrypt.h>
#else
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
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

namespace {

// The folders OpenSSL's default lookup reads: the environment's list, or the built-in folder.
std::vector<std::string> default_cert_dirs() {
  const char* listed = std::getenv(X509_get_default_cert_dir_env());
  std::string_view dirs = listed ? listed : X509_get_default_cert_dir();
  std::vector<std::string> out;
  while (!dirs.empty()) {
    const size_t end = std::min(dirs.find(':'), dirs.size());
    if (end > 0) out.emplace_back(dirs.substr(0, end));
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
  }
  return out;
}

// Whether a folder holds a certificate under its subject hash ("1a2b3c4d.0"): only then does
// a lookup by subject find anything in it.
bool has_hashed_certificates(const std::string& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == 10 && name.compare(8, 2, ".0") == 0 &&
        name.find_first_not_of("0123456789abcdef") == 8)
      return true;
  }
  return false;
}

// Whether the environment names a bundle file other than the built-in one, whose roots the
// hashed folder may not hold. Naming the built-in bundle itself changes nothing.
bool other_bundle_named() {
  const char* named = std::getenv(X509_get_default_cert_file_env());
  if (!named) return false;
  std::error_code ec;
  return !std::filesystem::equivalent(named, X509_get_default_cert_file(), ec) || ec;
}

}  // namespace

// The system's roots through OpenSSL's hashed folder, read lazily by subject: parsing the
// whole CA bundle costs more than the rest of an offline verification. The bundle file is
// read as before when the environment names another one or no folder is hashed.
void add_system_roots(X509_STORE* store) {
  bool hashed = false;
  for (const std::string& dir : default_cert_dirs())
    hashed = hashed || has_hashed_certificates(dir);
  X509_LOOKUP* lookup = nullptr;
  if (hashed && !other_bundle_named())
    lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
  if (!lookup || X509_LOOKUP_add_dir(lookup, nullptr, X509_FILETYPE_DEFAULT) != 1) {
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    return;
  }
  // OpenSSL asks its lookups only for a subject it holds no certificate of: a system root
  // that shares its subject with a certificate already in the store (the user's own anchor)
  // is loaded now, as the bundle would have loaded it.
  const X509StackPtr held(X509_STORE_get1_all_certs(store));
  for (int i = 0; held && i < sk_X509_num(held.get()); ++i) {
    const std::unique_ptr<X509_OBJECT, ossl::Free<X509_OBJECT_free> > found(X509_OBJECT_new());
    // What the lookup hands back is the store's own certificate, not a reference of its own.
    if (found && X509_LOOKUP_by_subject(lookup, X509_LU_X509,
                                        X509_get_subject_name(sk_X509_value(held.get(), i)),
                                        found.get()) == 1)
      X509_OBJECT_up_ref_count(found.get());
  }
  ERR_clear_error();
}

#endif

}  // namespace pades_core::engine
