// The names of PKCS#11 return values, for error texts ("C_Login: CKR_PIN_INCORRECT").
#pragma once

#include <string>

#include "pkcs11/cryptoki.h"

namespace pades_core::pkcs11 {

// "CKR_PIN_INCORRECT" for 0xA0; a value without a name is shown in hexadecimal.
std::string ckr_name(CK_RV rv);

}  // namespace pades_core::pkcs11
