// Which slot a session opens on: by position in the slot list, by token label, or the only
// token.
#pragma once

#include <optional>
#include <string>

#include "pkcs11/cryptoki.h"
#include "pkcs11/module.h"

namespace pades_core::pkcs11 {

// The slot at `slot_index`, else the one slot whose token is labelled `token_label` (blanks
// around either label do not count), else the only slot with an initialised token. Throws
// Pkcs11Error with CKR_SLOT_ID_INVALID or CKR_TOKEN_NOT_PRESENT, or with "slot" and "more than
// one" when several tokens qualify.
CK_SLOT_ID choose_slot(const Module& module, std::optional<int> slot_index,
                       const std::optional<std::string>& token_label);

}  // namespace pades_core::pkcs11
