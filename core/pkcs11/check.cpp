#include "pkcs11/check.h"

#include "pades_core/errors.h"
#include "pkcs11/ckr_names.h"

namespace pades_core::pkcs11 {

void check(CK_RV rv, const std::string& what, std::source_location where) {
  if (rv != CKR_OK) throw Pkcs11Error(what + ": " + ckr_name(rv), where);
}

}  // namespace pades_core::pkcs11
