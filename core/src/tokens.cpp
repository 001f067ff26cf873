/*
 * Answers three questions about a PKCS#11 library given by path: which slots it has, what state a
 * token is in, and which certificates a token holds. Each call loads the module and copies what it
 * finds into plain records. Only the certificate listing opens a session, with the given PIN. In
 * the calls that take a token label, an empty one means that no label was asked for.
 */
#include "pades_core/tokens.h"

#include <exception>

#include "engine/base/hex.h"
#include "engine/base/x509_reader.h"
#include "pkcs11/module.h"
#include "pkcs11/session.h"
#include "pkcs11/slot_choice.h"

namespace pades_core {

namespace {

TokenCertInfo _collect_cert(pkcs11::Session& session, CK_OBJECT_HANDLE object) {
  TokenCertInfo info;
  // Three independent reads: one that fails leaves only its own field empty.
  try {
    // CKA_ID is raw bytes, hence the hex text. By PKCS#11 convention a certificate shares this id
    // with its private key.
    info.id_hex = hex_encode(session.attribute(object, CKA_ID));
  } catch (const std::exception&) {
  }
  try {
    const auto label = session.attribute(object, CKA_LABEL);
    info.label.assign(label.begin(), label.end());
  } catch (const std::exception&) {
  }
  try {
    // CKA_VALUE holds the DER certificate. If it does not parse, cn stays empty but the entry is
    // still listed.
    const auto der = session.attribute(object, CKA_VALUE);
    if (auto cert = parse_certificate_der(der))
      info.cn = name_value(subject_parts(cert.get()), "common_name");
  } catch (const std::exception&) {
  }
  return info;
}

}  // namespace

std::vector<SlotInfo> list_pkcs11_slots(const std::string& lib) {
  auto module = pkcs11::Module::load(lib);
  const auto slots = module->slots();
  std::vector<SlotInfo> out;
  out.reserve(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SlotInfo info;
    // The index is the position in the module's slot list, not the slot ID: IDs 5 and 9 get
    // indexes 0 and 1. Slots without a readable token stay in the list, so later positions do not
    // shift.
    info.index = static_cast<int>(i);
    try {
      const CK_TOKEN_INFO token = module->token_info(slots[i]);
      // The label is a fixed-width, padded field without a terminating NUL, so its size is passed
      // along.
      info.label = pkcs11::trimmed_field(token.label, sizeof token.label);
      info.present = true;
    } catch (const std::exception&) {
      info.label = "(prazan slot)";
    }
    out.push_back(std::move(info));
  }
  return out;
}

TokenState pkcs11_token_state(const std::string& lib, std::optional<int> slot_index,
                              const std::string& token_label) {
  auto module = pkcs11::Module::load(lib);
  // Held over both the slot choice and the reading of the facts, so that other users of this mutex
  // cannot come between them. Declared after `module`, the lock is released before that pointer
  // goes.
  std::lock_guard lock(module->mutex());
  const CK_SLOT_ID slot = pkcs11::choose_slot(
      *module, slot_index, token_label.empty() ? std::nullopt : std::optional(token_label));
  const pkcs11::TokenFacts facts = pkcs11::token_facts(*module, slot);
  return TokenState{facts.label,         facts.serial,        facts.pin_locked,
                    facts.pin_final_try, facts.pin_count_low, facts.pin_pad};
}

std::vector<TokenCertInfo> list_pkcs11_certs(const std::string& lib, const std::string& token_label,
                                             const std::string& user_pin,
                                             std::optional<int> slot_index,
                                             bool allow_final_pin_try) {
  // A listing never asks a PIN-pad reader, and rides on a login that a signing holds.
  pkcs11::LoginOptions login;
  login.share_login = true;
  login.allow_final_try = allow_final_pin_try;
  auto session = pkcs11::Session::open(
      lib, slot_index, token_label.empty() ? std::nullopt : std::optional(token_label), user_pin,
      login);
  std::vector<TokenCertInfo> out;
  // The handles belong to this session, so they are read while it is open; the records hold only
  // copied text.
  for (CK_OBJECT_HANDLE object : session->find_objects(CKO_CERTIFICATE))
    out.push_back(_collect_cert(*session, object));
  return out;
}

}  // namespace pades_core
