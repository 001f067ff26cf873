// An open PKCS#11 session on one token: RAII, closed in the destructor with errors ignored,
// logged out first when it was the last of this process's sessions logged in on the token.
// Calls on one session are serialised by its own mutex (see Module). Nothing here writes to a
// token, and no PIN goes into an error text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "pkcs11/module.h"

namespace pades_core::pkcs11 {

using Bytes = std::vector<unsigned char>;

// What a token says about itself, read with C_GetTokenInfo before any login.
struct TokenFacts {
  std::string label;           // without its blank padding
  std::string serial;          // without its blank padding
  bool pin_locked = false;     // CKF_USER_PIN_LOCKED: a login must not even be tried
  bool pin_final_try = false;  // CKF_USER_PIN_FINAL_TRY: one wrong PIN more blocks the token
  bool pin_count_low =
      false;             // CKF_USER_PIN_COUNT_LOW: a wrong PIN was given since the last good one
  bool pin_pad = false;  // CKF_PROTECTED_AUTHENTICATION_PATH: the PIN is typed on the reader
};
TokenFacts token_facts(const Module& module, CK_SLOT_ID slot);

// How a session logs in, besides the PIN.
struct LoginOptions {
  // Log in even though the token says one try is left (the user has confirmed it).
  bool allow_final_try = false;
  // Log in on a PIN-pad reader even without a PIN (signing); a listing never asks the reader.
  bool pin_pad_login = false;
  // A listing: when another session of this process holds the token's login, go on without
  // logging in (the PIN is then not sent at all). A signing instead waits for that login to
  // end, so that its own PIN is really checked by the token.
  bool share_login = false;
  // The token chosen earlier, by serial number and label (empty: not checked). Another token
  // in the slot is refused before any login.
  std::string expected_serial;
  std::string expected_label;
};

// Called between C_SignInit and C_Sign for a key that demands its own login for every
// signature (CKA_ALWAYS_AUTHENTICATE): the PIN for it, or nothing when the user cancelled.
// Never called for a PIN-pad reader, which gets a login without PIN.
using SignaturePinSource = std::function<std::optional<std::string>()>;

class Session {
 public:
  // Opens a read-only session on the token in the slot at `slot_index` (a position in the
  // module's slot list), or with no index on the token labelled `token_label`, or with
  // neither on the only token. Logs in as the user when `pin` is not empty (or, with
  // `pin_pad_login`, on a PIN-pad reader), after reading the token's PIN flags: a blocked PIN,
  // or a final try that is not allowed, is refused without any login. The PIN's copy made here
  // is wiped after the login. Throws Pkcs11Error: "cannot load ...", the CKR_ name of the
  // failing call (CKR_TOKEN_NOT_PRESENT, CKR_PIN_INCORRECT, CKR_PIN_LOCKED, ...), a text with
  // "slot" and "more than one" when the token choice is ambiguous, "CKF_USER_PIN_FINAL_TRY"
  // for a refused final try, CKR_TOKEN_NOT_RECOGNIZED for a swapped token.
  static std::unique_ptr<Session> open(const std::string& module_path,
                                       std::optional<int> slot_index,
                                       std::optional<std::string> token_label, std::string_view pin,
                                       const LoginOptions& options = {});

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Logs out when this was the last logged-in session of the process on the token, then
  // closes the session; errors are ignored. Later calls fail with CKR_SESSION_CLOSED.
  void close() noexcept;

  Module& module() const { return *module_; }
  CK_SLOT_ID slot() const { return slot_; }
  // True when this session logged in (or shares the login of another session, see
  // LoginOptions::share_login).
  bool logged_in() const { return logged_in_; }
  // The token's own facts as read when the session was opened.
  const TokenFacts& token() const { return token_; }

  // Objects of class `object_class`, narrowed by CKA_ID and/or CKA_LABEL, in the module's
  // order.
  std::vector<CK_OBJECT_HANDLE> find_objects(
      CK_OBJECT_CLASS object_class, const std::optional<Bytes>& id = std::nullopt,
      const std::optional<std::string>& label = std::nullopt);
  // One attribute's bytes; throws Pkcs11Error when it cannot be read.
  Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  CK_ULONG attribute_ulong(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  // A CK_BBOOL attribute; `fallback` when it cannot be read.
  bool attribute_bool(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, bool fallback);

  // The mechanisms that the token in this session's slot offers.
  std::vector<CK_MECHANISM_TYPE> mechanisms();

  // C_SignInit and C_Sign with `key` as one sequence. With `signature_pin`, a context-specific
  // login (CKU_CONTEXT_SPECIFIC) comes between them; the PIN is wiped after it. A cancelled
  // PIN gives CKR_FUNCTION_CANCELED.
  Bytes sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, std::span<const unsigned char> data,
             const SignaturePinSource* signature_pin = nullptr);

 private:
  Session(std::shared_ptr<Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE handle);
  void login(std::string_view pin, const LoginOptions& options);
  CK_RV call_login(CK_USER_TYPE user, std::string_view pin, bool pin_pad);
  CK_SESSION_HANDLE handle() const;
  // Holds this session's mutex and, for a module that is not thread-safe, the module's.
  struct CallLock {
    explicit CallLock(const Session& s);
    std::unique_lock<std::mutex> session;
    std::unique_lock<std::recursive_mutex> module;
  };

  std::shared_ptr<Module> module_;
  CK_SLOT_ID slot_;
  CK_SESSION_HANDLE handle_;
  TokenFacts token_;
  bool open_ = true;
  bool logged_in_ = false;
  bool counted_login_ = false;
  mutable std::mutex mutex_;
};

}  // namespace pades_core::pkcs11
