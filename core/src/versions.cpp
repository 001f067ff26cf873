/*
 * Builds the version strings of the engine and its libraries; OpenSSL's text is fixed by the
 * headers at compile time, qpdf's comes from a call.
 */
#include <openssl/opensslv.h>
#include <qpdf/QPDF.hh>

#include "engine/stamp/hb_library.h"
#include "pades_core/pades_core.h"

namespace pades_core {

std::string engine_version() {
  return "velmora-engine (qpdf " + QPDF::QPDFVersion() + ", " + OPENSSL_VERSION_TEXT + ")";
}

std::string pkcs11_layer_version() { return "velmora-pkcs11 (PKCS#11 2.40, dlopen)"; }

std::string harfbuzz_version() { return hb::library().version_string(); }

}  // namespace pades_core
