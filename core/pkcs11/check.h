// The checked-call helper of the PKCS#11 layer: a failing return value becomes a Pkcs11Error
// whose text carries the function and the CKR_ name.
#pragma once

#include <source_location>
#include <string>

#include "pkcs11/cryptoki.h"

namespace pades_core::pkcs11 {

// Throws Pkcs11Error("<what>: CKR_NAME") unless rv is CKR_OK.
void check(CK_RV rv, const std::string& what,
           std::source_location where = std::source_location::current());

}  // namespace pades_core::pkcs11
