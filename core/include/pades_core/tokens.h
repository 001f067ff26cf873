// Read-only queries of PKCS#11 modules for the key source panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pades_core {

// One slot of a module. `index` is the position in C_GetSlotList, from 0.
struct SlotInfo {
  int index = 0;
  std::string label;  // trimmed token label; "(prazan slot)" when the token query fails
  bool present = false;
};

// One certificate object on a token.
struct TokenCertInfo {
  std::string id_hex;  // CKA_ID, lower-case hex, no separators
  std::string label;   // CKA_LABEL as read
  std::string cn;      // subject common name(s), joined with ", "
  bool operator==(const TokenCertInfo&) const = default;
};

// Loads the module and lists every slot, with or without a token. Throws when the module
// cannot be loaded or the slot list cannot be taken.
std::vector<SlotInfo> list_pkcs11_slots(const std::string& lib);

// Opens a session (logged in when a PIN is given) and lists the certificate objects. Throws
// when the session cannot be opened or the search fails; single attribute failures leave
// fields empty. The session is always closed.
std::vector<TokenCertInfo> list_pkcs11_certs(const std::string& lib,
                                             const std::string& token_label = "",
                                             const std::string& user_pin = "",
                                             std::optional<int> slot_index = std::nullopt);

}  // namespace pades_core
