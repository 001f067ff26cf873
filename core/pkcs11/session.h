// An open PKCS#11 session on one token: RAII, closed in the destructor with errors ignored.
// Every call sequence holds the module's mutex. Nothing here writes to a token.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "pkcs11/module.h"

namespace pades_core::pkcs11 {

using Bytes = std::vector<unsigned char>;

class Session {
 public:
  // Opens a read-only session on the token in the slot at `slot_index` (a position in the
  // module's slot list), or with no index on the token labelled `token_label`, or with
  // neither on the only token. Logs in as the user when `pin` is not empty; the PIN's copy
  // made here is wiped after the login. Throws Pkcs11Error: "cannot load ...", the CKR_ name
  // of the failing call (CKR_TOKEN_NOT_PRESENT, CKR_PIN_INCORRECT, ...), or a text with
  // "slot" and "more than one" when the token choice is ambiguous.
  static std::unique_ptr<Session> open(const std::string& module_path,
                                       std::optional<int> slot_index,
                                       std::optional<std::string> token_label,
                                       std::string_view pin);

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Closes the session now; errors are ignored. Later calls fail with CKR_SESSION_CLOSED.
  void close() noexcept;

  Module& module() const { return *module_; }
  CK_SLOT_ID slot() const { return slot_; }

  // Objects of class `object_class`, narrowed by CKA_ID and/or CKA_LABEL, in the module's
  // order.
  std::vector<CK_OBJECT_HANDLE> find_objects(
      CK_OBJECT_CLASS object_class, const std::optional<Bytes>& id = std::nullopt,
      const std::optional<std::string>& label = std::nullopt);
  // One attribute's bytes; throws Pkcs11Error when it cannot be read.
  Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  CK_ULONG attribute_ulong(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

  // The mechanisms that the token in this session's slot offers.
  std::vector<CK_MECHANISM_TYPE> mechanisms();

  // C_SignInit and C_Sign with `key` as one sequence.
  Bytes sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
             std::span<const unsigned char> data);

 private:
  Session(std::shared_ptr<Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE handle);
  void login(std::string_view pin);
  CK_SESSION_HANDLE handle() const;

  std::shared_ptr<Module> module_;
  CK_SLOT_ID slot_;
  CK_SESSION_HANDLE handle_;
  bool open_ = true;
};

}  // namespace pades_core::pkcs11
