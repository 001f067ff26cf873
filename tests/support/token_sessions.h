// How many sessions are open on a token, asked of the module itself: C_GetTokenInfo's
// ulSessionCount, or, where the module does not report it (SoftHSM), by asking every small
// session handle whether it is open on that slot.
#pragma once

#include <string>

#include "pkcs11/module.h"

namespace velmora_test {

inline long open_session_count(const std::string& module_path, CK_SLOT_ID slot) {
  auto module = pades_core::pkcs11::Module::load(module_path);
  std::lock_guard lock(module->mutex());
  const CK_TOKEN_INFO info = module->token_info(slot);
  if (info.ulSessionCount != CK_UNAVAILABLE_INFORMATION)
    return static_cast<long>(info.ulSessionCount);
  long count = 0;
  for (CK_SESSION_HANDLE h = 1; h <= 4096; ++h) {
    CK_SESSION_INFO session{};
    if (module->functions()->C_GetSessionInfo(h, &session) == CKR_OK && session.slotID == slot)
      ++count;
  }
  return count;
}

// The slot of the token labelled `label`.
inline CK_SLOT_ID slot_of(const std::string& module_path, const std::string& label) {
  auto module = pades_core::pkcs11::Module::load(module_path);
  for (CK_SLOT_ID slot : module->slots()) {
    try {
      const CK_TOKEN_INFO info = module->token_info(slot);
      if (pades_core::pkcs11::trimmed_field(info.label, sizeof info.label) == label) return slot;
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("no token labelled " + label);
}

}  // namespace velmora_test
