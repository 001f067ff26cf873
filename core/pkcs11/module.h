// One loaded PKCS#11 module per path, initialised for use by several threads and kept for the
// life of the process (C_Finalize at exit). Calls that name no session (slot list, slot and
// token information) hold the module's own mutex; calls on a session hold that session's
// mutex, and the module's too only when the module could not be made thread-safe. So a
// signing that waits in C_Login or C_Sign (a PIN-pad reader, a middleware window) never holds
// up the window's token listing.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pkcs11/cryptoki.h"
#include "pkcs11/dynamic_library.h"

namespace pades_core::pkcs11 {

class Module {
 public:
  // The module at `path`, loaded and initialised on first use. Throws Pkcs11Error ("cannot
  // load ..." or the CKR_ name of a failing C_GetFunctionList/C_Initialize). A failed load is
  // not remembered, so a corrected module can be loaded later.
  static std::shared_ptr<Module> load(const std::string& path);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  CK_FUNCTION_LIST* functions() const { return functions_; }
  // Held around every call sequence that names no session.
  std::recursive_mutex& mutex() const { return mutex_; }
  // True when C_Initialize took CKF_OS_LOCKING_OK: calls on different sessions may overlap.
  bool thread_safe() const { return thread_safe_; }

  // All slots, with or without a token, in the module's order.
  std::vector<CK_SLOT_ID> slots() const;
  CK_SLOT_INFO slot_info(CK_SLOT_ID slot) const;
  // Fails for a slot without a token.
  CK_TOKEN_INFO token_info(CK_SLOT_ID slot) const;

 private:
  explicit Module(const std::string& path);

  std::string path_;
  std::unique_ptr<DynamicLibrary> library_;
  CK_FUNCTION_LIST* functions_ = nullptr;
  bool initialised_by_us_ = false;
  bool thread_safe_ = false;
  mutable std::recursive_mutex mutex_;

  // The login state belongs to the token, not to a session: how many sessions of this process
  // are logged in on each slot, so that only the last one logs out and a login is never taken
  // on trust from another session (see Session).
  friend class Session;
  std::mutex login_mutex_;
  std::condition_variable login_released_;
  std::map<CK_SLOT_ID, int> logins_;
  std::set<CK_SLOT_ID> logging_in_;  // a C_Login is under way (a PIN pad may take minutes)
};

// A blank-padded PKCS#11 text field (token label, ...) without its padding and outer blanks.
std::string trimmed_field(const unsigned char* field, size_t size);

}  // namespace pades_core::pkcs11
