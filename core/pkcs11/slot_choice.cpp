/*
 * Turns a position, a token label or neither into exactly one slot, or throws Pkcs11Error. A given
 * index is looked up directly and the label is then ignored; otherwise the tokens in all slots are
 * read, those that qualify become candidates, and exactly one must remain. The module's mutex is
 * held for the whole choice, from the slot list to the last token query.
 */
#include "pkcs11/slot_choice.h"

#include <vector>

#include "pades_core/errors.h"

namespace pades_core::pkcs11 {

namespace {

// The index counts every slot in the list, those without a token included, so a number named in
// the ambiguity error can be passed back as slot_index.
struct Candidate {
  size_t index;
  CK_SLOT_ID slot;
};

std::string index_list(const std::vector<Candidate>& candidates) {
  std::string out;
  for (const auto& c : candidates) out += (out.empty() ? "" : ", ") + std::to_string(c.index);
  return out;
}

// The token of the slot, when the slot reports one and it answers.
std::optional<CK_TOKEN_INFO> token_of(const Module& module, CK_SLOT_ID slot) {
  // A slot that fails to answer counts as one without a token, so it cannot stop the search
  // through the others.
  try {
    if (!(module.slot_info(slot).flags & CKF_TOKEN_PRESENT)) return std::nullopt;
    return module.token_info(slot);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

CK_SLOT_ID choose_slot(const Module& module, std::optional<int> slot_index,
                       const std::optional<std::string>& token_label) {
  std::lock_guard lock(module.mutex());
  const std::vector<CK_SLOT_ID> slots = module.slots();

  if (slot_index) {
    if (*slot_index < 0 || static_cast<size_t>(*slot_index) >= slots.size())
      throw Pkcs11Error("C_OpenSession: CKR_SLOT_ID_INVALID (no slot at index " +
                        std::to_string(*slot_index) + "; the module has " +
                        std::to_string(slots.size()) + ")");
    const CK_SLOT_ID slot = slots[static_cast<size_t>(*slot_index)];
    // Unlike in token_of, an error from slot_info goes to the caller here, who asked for this very
    // slot.
    if (!(module.slot_info(slot).flags & CKF_TOKEN_PRESENT))
      throw Pkcs11Error("C_OpenSession: CKR_TOKEN_NOT_PRESENT (slot index " +
                        std::to_string(*slot_index) + ")");
    return slot;
  }

  std::vector<Candidate> candidates;
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto token = token_of(module, slots[i]);
    if (!token) continue;
    if (token_label) {
      // CK_TOKEN_INFO pads its label with blanks and does not end it with a zero, hence the
      // trimming and the explicit length below.
      const std::string wanted = trimmed_field(
          reinterpret_cast<const unsigned char*>(token_label->data()), token_label->size());
      if (trimmed_field(token->label, sizeof token->label) == wanted)
        candidates.push_back({i, slots[i]});
    } else if (token->flags & CKF_TOKEN_INITIALIZED) {
      // An uninitialised token (SoftHSM always offers one) cannot be what the user means.
      candidates.push_back({i, slots[i]});
    }
  }

  const std::string which =
      token_label ? "token labelled '" + *token_label + "'" : std::string("initialised token");
  if (candidates.empty())
    throw Pkcs11Error("C_OpenSession: CKR_TOKEN_NOT_PRESENT (no " + which + ")");
  if (candidates.size() > 1)
    throw Pkcs11Error("more than one " + which + " (slot indexes " + index_list(candidates) +
                      "): choose a slot");
  return candidates.front().slot;
}

}  // namespace pades_core::pkcs11
