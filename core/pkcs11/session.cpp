#include "pkcs11/session.h"

#include <openssl/crypto.h>

#include <cstring>

#include "pades_core/errors.h"
#include "pkcs11/check.h"
#include "pkcs11/slot_choice.h"

namespace pades_core::pkcs11 {

namespace {

std::string trimmed(const std::string& text) {
  return trimmed_field(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

TokenFacts token_facts(const Module& module, CK_SLOT_ID slot) {
  const CK_TOKEN_INFO info = module.token_info(slot);
  TokenFacts facts;
  facts.label = trimmed_field(info.label, sizeof info.label);
  facts.serial = trimmed_field(info.serialNumber, sizeof info.serialNumber);
  facts.pin_locked = info.flags & CKF_USER_PIN_LOCKED;
  facts.pin_final_try = info.flags & CKF_USER_PIN_FINAL_TRY;
  facts.pin_count_low = info.flags & CKF_USER_PIN_COUNT_LOW;
  facts.pin_pad = info.flags & CKF_PROTECTED_AUTHENTICATION_PATH;
  return facts;
}

Session::CallLock::CallLock(const Session& s) : session(s.mutex_) {
  if (!s.module_->thread_safe()) module = std::unique_lock(s.module_->mutex());
}

std::unique_ptr<Session> Session::open(const std::string& module_path,
                                       std::optional<int> slot_index,
                                       std::optional<std::string> token_label, std::string_view pin,
                                       const LoginOptions& options) {
  std::shared_ptr<Module> module = Module::load(module_path);
  std::unique_ptr<Session> session;
  {
    std::lock_guard lock(module->mutex());
    CK_SLOT_ID slot = choose_slot(*module, slot_index, token_label);
    TokenFacts facts = token_facts(*module, slot);
    const auto is_chosen = [&](const TokenFacts& f) {
      return (options.expected_serial.empty() || f.serial == trimmed(options.expected_serial)) &&
             (options.expected_label.empty() || f.label == trimmed(options.expected_label));
    };
    if (!is_chosen(facts)) {
      // The chosen token is known by its serial number, not by its place: readers may have
      // been renumbered. Another token where it was is refused before any login.
      std::vector<std::pair<CK_SLOT_ID, TokenFacts>> found;
      if (!options.expected_serial.empty()) {
        for (CK_SLOT_ID other : module->slots()) {
          try {
            if (TokenFacts f = token_facts(*module, other); is_chosen(f))
              found.emplace_back(other, std::move(f));
          } catch (const Error&) {
            // A slot without a token is simply not the one.
          }
        }
      }
      if (found.size() != 1)
        throw Pkcs11Error(
            "C_OpenSession: CKR_TOKEN_NOT_RECOGNIZED (another token is in the slot: expected '" +
            trimmed(options.expected_label) + "', serial '" + trimmed(options.expected_serial) +
            "'; found '" + facts.label + "', serial '" + facts.serial + "')");
      slot = found.front().first;
      facts = std::move(found.front().second);
    }
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    check(module->functions()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle),
          "C_OpenSession");
    session.reset(new Session(module, slot, handle));
    session->token_ = std::move(facts);
  }
  // A failing login leaves through the unique_ptr, which closes the session.
  session->login(pin, options);
  return session;
}

Session::Session(std::shared_ptr<Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE handle)
    : module_(std::move(module)), slot_(slot), handle_(handle) {}

Session::~Session() { close(); }

void Session::close() noexcept {
  if (!open_) return;
  open_ = false;
  try {
    if (counted_login_) {
      Module& m = *module_;
      std::lock_guard login_lock(m.login_mutex_);
      // The login belongs to the token: only the last of this process's sessions ends it.
      if (--m.logins_[slot_] <= 0) {
        m.logins_.erase(slot_);
        CallLock lock(*this);
        m.functions()->C_Logout(handle_);
      }
      m.login_released_.notify_all();
    }
    CallLock lock(*this);
    module_->functions()->C_CloseSession(handle_);
  } catch (...) {
    // Closing is best effort; a failure here never replaces the one passing through.
  }
}

CK_SESSION_HANDLE Session::handle() const {
  if (!open_) throw Pkcs11Error("session: CKR_SESSION_CLOSED");
  return handle_;
}

CK_RV Session::call_login(CK_USER_TYPE user, std::string_view pin, bool pin_pad) {
  std::vector<CK_UTF8CHAR> buffer(pin.begin(), pin.end());
  CK_RV rv;
  {
    CallLock lock(*this);
    // On a PIN-pad reader the PIN is typed on the reader; the call carries none.
    rv = module_->functions()->C_Login(handle(), user, pin_pad ? nullptr : buffer.data(),
                                       pin_pad ? 0 : static_cast<CK_ULONG>(buffer.size()));
  }
  if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
  return rv;
}

void Session::login(std::string_view pin, const LoginOptions& options) {
  const bool pin_pad = token_.pin_pad;
  // A listing never makes the reader ask for the PIN, and sends none it was given.
  const bool wants_login = pin_pad ? options.pin_pad_login : !pin.empty();
  // A signing needs the login, so a token that refuses it is reported now, PIN or not.
  const bool signing = options.pin_pad_login;
  if (!wants_login && !signing) return;

  // Read before any attempt: a blocked PIN is not tried, and the last try only when allowed.
  if (token_.pin_locked)
    throw Pkcs11Error(
        "C_Login: CKR_PIN_LOCKED (CKF_USER_PIN_LOCKED: the token reports its user PIN blocked; "
        "no login was attempted)");
  if (token_.pin_final_try && !options.allow_final_try)
    throw Pkcs11Error(
        "C_Login not attempted: CKF_USER_PIN_FINAL_TRY (the token allows one more PIN try; a "
        "wrong PIN would block it)");
  if (!wants_login) return;

  Module& m = *module_;
  std::unique_lock login_lock(m.login_mutex_);
  const auto busy = [&] { return m.logins_[slot_] > 0 || m.logging_in_.contains(slot_); };
  if (busy() && options.share_login) {
    // A listing never waits for a login (a PIN pad may take minutes) and never sends its PIN
    // where the token would not check it; certificates are public objects anyway.
    if (m.logins_[slot_] > 0) {
      ++m.logins_[slot_];
      logged_in_ = counted_login_ = true;
    }
    return;
  }
  // The token would answer CKR_USER_ALREADY_LOGGED_IN without looking at this PIN.
  m.login_released_.wait(login_lock, [&] { return !busy(); });
  m.logging_in_.insert(slot_);
  login_lock.unlock();

  // The token is marked as logging in until the attempt ends, however it ends.
  CK_RV rv = CKR_GENERAL_ERROR;
  struct EndAttempt {
    Session& session;
    std::unique_lock<std::mutex>& lock;
    CK_RV& rv;
    ~EndAttempt() {
      Module& m = *session.module_;
      lock.lock();
      m.logging_in_.erase(session.slot_);
      if (rv == CKR_OK) {
        ++m.logins_[session.slot_];
        session.logged_in_ = session.counted_login_ = true;
      }
      m.login_released_.notify_all();
      lock.unlock();
    }
  };
  {
    EndAttempt end_attempt{*this, login_lock, rv};
    rv = call_login(CKU_USER, pin, pin_pad);
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
      // A login made outside this layer proves nothing about this PIN: end it and let the
      // token check the PIN itself.
      {
        CallLock lock(*this);
        m.functions()->C_Logout(handle());
      }
      rv = call_login(CKU_USER, pin, pin_pad);
    }
  }
  check(rv, "C_Login");
}

std::vector<CK_OBJECT_HANDLE> Session::find_objects(CK_OBJECT_CLASS object_class,
                                                    const std::optional<Bytes>& id,
                                                    const std::optional<std::string>& label) {
  std::vector<CK_ATTRIBUTE> tmpl;
  tmpl.push_back({CKA_CLASS, &object_class, sizeof object_class});
  Bytes id_value = id.value_or(Bytes{});
  std::string label_value = label.value_or(std::string{});
  if (id) tmpl.push_back({CKA_ID, id_value.data(), static_cast<CK_ULONG>(id_value.size())});
  if (label)
    tmpl.push_back({CKA_LABEL, label_value.data(), static_cast<CK_ULONG>(label_value.size())});

  CallLock lock(*this);
  CK_FUNCTION_LIST* f = module_->functions();
  const CK_SESSION_HANDLE h = handle();
  check(f->C_FindObjectsInit(h, tmpl.data(), static_cast<CK_ULONG>(tmpl.size())),
        "C_FindObjectsInit");
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV rv = CKR_OK;
  for (;;) {
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG count = 0;
    rv = f->C_FindObjects(h, batch, 32, &count);
    if (rv != CKR_OK || count == 0) break;
    found.insert(found.end(), batch, batch + count);
  }
  // The search must end even when it failed, or the session stays in search state.
  const CK_RV final_rv = f->C_FindObjectsFinal(h);
  check(rv, "C_FindObjects");
  check(final_rv, "C_FindObjectsFinal");
  return found;
}

Bytes Session::attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  CallLock lock(*this);
  CK_FUNCTION_LIST* f = module_->functions();
  CK_ATTRIBUTE attr{type, nullptr, 0};
  check(f->C_GetAttributeValue(handle(), object, &attr, 1), "C_GetAttributeValue");
  if (attr.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    throw Pkcs11Error("C_GetAttributeValue: CKR_ATTRIBUTE_TYPE_INVALID");
  // A hostile module could claim any size; no attribute we read comes near this.
  if (attr.ulValueLen > 1024 * 1024)
    throw Pkcs11Error("C_GetAttributeValue: CKR_ATTRIBUTE_VALUE_INVALID (too large)");
  Bytes value(attr.ulValueLen);
  if (value.empty()) return value;
  attr.pValue = value.data();
  check(f->C_GetAttributeValue(handle(), object, &attr, 1), "C_GetAttributeValue");
  if (attr.ulValueLen > value.size())
    throw Pkcs11Error("C_GetAttributeValue: CKR_ATTRIBUTE_VALUE_INVALID (size changed)");
  value.resize(attr.ulValueLen);
  return value;
}

CK_ULONG Session::attribute_ulong(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const Bytes value = attribute(object, type);
  if (value.size() != sizeof(CK_ULONG))
    throw Pkcs11Error("C_GetAttributeValue: CKR_ATTRIBUTE_VALUE_INVALID");
  CK_ULONG out;
  std::memcpy(&out, value.data(), sizeof out);
  return out;
}

bool Session::attribute_bool(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, bool fallback) {
  try {
    const Bytes value = attribute(object, type);
    return value.size() == sizeof(CK_BBOOL) ? value[0] != CK_FALSE : fallback;
  } catch (const Pkcs11Error&) {
    return fallback;
  }
}

std::vector<CK_MECHANISM_TYPE> Session::mechanisms() {
  CallLock lock(*this);
  CK_FUNCTION_LIST* f = module_->functions();
  CK_ULONG count = 0;
  check(f->C_GetMechanismList(slot_, nullptr, &count), "C_GetMechanismList");
  std::vector<CK_MECHANISM_TYPE> list(count);
  if (count) check(f->C_GetMechanismList(slot_, list.data(), &count), "C_GetMechanismList");
  list.resize(count);
  return list;
}

Bytes Session::sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                    std::span<const unsigned char> data, const SignaturePinSource* signature_pin) {
  // The signature PIN is asked before any lock is taken: asking may wait for the user.
  std::optional<std::string> pin;
  const bool context_login = signature_pin != nullptr;
  if (context_login && !token_.pin_pad) {
    pin = (*signature_pin)();
    if (!pin)
      throw Pkcs11Error(
          "C_Login (CKU_CONTEXT_SPECIFIC): CKR_FUNCTION_CANCELED (no signature PIN given)");
  }
  struct Wipe {
    std::optional<std::string>& pin;
    ~Wipe() {
      if (pin && !pin->empty()) OPENSSL_cleanse(pin->data(), pin->size());
    }
  } wipe{pin};

  CallLock lock(*this);
  CK_FUNCTION_LIST* f = module_->functions();
  const CK_SESSION_HANDLE h = handle();
  CK_MECHANISM mech{mechanism, nullptr, 0};
  check(f->C_SignInit(h, &mech, key), "C_SignInit");
  if (context_login) {
    // A failed login leaves the operation active; the caller closes the session after it.
    std::vector<CK_UTF8CHAR> buffer;
    if (pin) buffer.assign(pin->begin(), pin->end());
    const CK_RV rv = f->C_Login(h, CKU_CONTEXT_SPECIFIC, token_.pin_pad ? nullptr : buffer.data(),
                                token_.pin_pad ? 0 : static_cast<CK_ULONG>(buffer.size()));
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
    check(rv, "C_Login (CKU_CONTEXT_SPECIFIC)");
  }
  // Some modules refuse a null data pointer even for empty input, so the buffer is never empty.
  Bytes input(data.begin(), data.end());
  input.push_back(0);
  const CK_ULONG length = static_cast<CK_ULONG>(data.size());
  CK_ULONG size = 0;
  // A failed C_Sign ends the operation by itself, so nothing is left to clean up.
  check(f->C_Sign(h, input.data(), length, nullptr, &size), "C_Sign");
  if (size > 64 * 1024) throw Pkcs11Error("C_Sign: CKR_FUNCTION_FAILED (signature too large)");
  Bytes signature(size);
  check(f->C_Sign(h, input.data(), length, signature.data(), &size), "C_Sign");
  if (size > signature.size()) throw Pkcs11Error("C_Sign: CKR_FUNCTION_FAILED (size changed)");
  signature.resize(size);
  return signature;
}

}  // namespace pades_core::pkcs11
