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

// What a token says about itself, read without a session or a login, so the window can warn
// before a PIN is sent and remember the token it chose.
struct TokenState {
  std::string label;           // trimmed
  std::string serial;          // trimmed serial number
  bool pin_locked = false;     // the user PIN is blocked: no login may be tried
  bool pin_final_try = false;  // one PIN try is left
  bool pin_count_low = false;  // a wrong PIN was given since the last good one
  bool pin_pad = false;        // the PIN is typed on the reader (protected authentication path)
};

// The state of the token chosen as a session would choose it (slot index, else label, else
// the only token). Throws as session opening does when the module, slot or token cannot be
// had.
TokenState pkcs11_token_state(const std::string& lib, std::optional<int> slot_index,
                              const std::string& token_label = "");

// Loads the module and lists every slot, with or without a token. Throws when the module
// cannot be loaded or the slot list cannot be taken.
std::vector<SlotInfo> list_pkcs11_slots(const std::string& lib);

// Opens a session (logged in when a PIN is given) and lists the certificate objects. Throws
// when the session cannot be opened or the search fails; single attribute failures leave
// fields empty. The session is always closed. A blocked PIN is never tried, nor the last try
// unless `allow_final_pin_try`; a PIN-pad reader is never asked.
std::vector<TokenCertInfo> list_pkcs11_certs(const std::string& lib,
                                             const std::string& token_label = "",
                                             const std::string& user_pin = "",
                                             std::optional<int> slot_index = std::nullopt,
                                             bool allow_final_pin_try = false);

}  // namespace pades_core
