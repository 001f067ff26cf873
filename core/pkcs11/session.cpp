#include "pkcs11/session.h"

#include <openssl/crypto.h>

#include <cstring>

#include "pades_core/errors.h"
#include "pkcs11/check.h"
#include "pkcs11/slot_choice.h"

namespace pades_core::pkcs11 {

std::unique_ptr<Session> Session::open(const std::string& module_path,
                                       std::optional<int> slot_index,
                                       std::optional<std::string> token_label,
                                       std::string_view pin) {
  std::shared_ptr<Module> module = Module::load(module_path);
  std::unique_ptr<Session> session;
  {
    std::lock_guard lock(module->mutex());
    const CK_SLOT_ID slot = choose_slot(*module, slot_index, token_label);
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    check(module->functions()->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle),
          "C_OpenSession");
    session.reset(new Session(module, slot, handle));
  }
  // A failing login leaves through the unique_ptr, which closes the session.
  if (!pin.empty()) session->login(pin);
  return session;
}

Session::Session(std::shared_ptr<Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE handle)
    : module_(std::move(module)), slot_(slot), handle_(handle) {}

Session::~Session() { close(); }

void Session::close() noexcept {
  if (!open_) return;
  open_ = false;
  try {
    std::lock_guard lock(module_->mutex());
    module_->functions()->C_CloseSession(handle_);
  } catch (...) {
    // Closing is best effort; a failure here never replaces the one passing through.
  }
}

CK_SESSION_HANDLE Session::handle() const {
  if (!open_) throw Pkcs11Error("session: CKR_SESSION_CLOSED");
  return handle_;
}

void Session::login(std::string_view pin) {
  std::vector<CK_UTF8CHAR> buffer(pin.begin(), pin.end());
  CK_RV rv;
  {
    std::lock_guard lock(module_->mutex());
    rv = module_->functions()->C_Login(handle(), CKU_USER, buffer.data(),
                                       static_cast<CK_ULONG>(buffer.size()));
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
  // The login state belongs to the token: another session of this process may hold it.
  if (rv == CKR_USER_ALREADY_LOGGED_IN) return;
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

  std::lock_guard lock(module_->mutex());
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
  std::lock_guard lock(module_->mutex());
  CK_FUNCTION_LIST* f = module_->functions();
  CK_ATTRIBUTE attr{type, nullptr, 0};
  check(f->C_GetAttributeValue(handle(), object, &attr, 1), "C_GetAttributeValue");
  if (attr.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    throw Pkcs11Error("C_GetAttributeValue: CKR_ATTRIBUTE_TYPE_INVALID");
  Bytes value(attr.ulValueLen);
  if (value.empty()) return value;
  attr.pValue = value.data();
  check(f->C_GetAttributeValue(handle(), object, &attr, 1), "C_GetAttributeValue");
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

std::vector<CK_MECHANISM_TYPE> Session::mechanisms() {
  std::lock_guard lock(module_->mutex());
  CK_FUNCTION_LIST* f = module_->functions();
  CK_ULONG count = 0;
  check(f->C_GetMechanismList(slot_, nullptr, &count), "C_GetMechanismList");
  std::vector<CK_MECHANISM_TYPE> list(count);
  if (count) check(f->C_GetMechanismList(slot_, list.data(), &count), "C_GetMechanismList");
  list.resize(count);
  return list;
}

Bytes Session::sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key,
                    std::span<const unsigned char> data) {
  std::lock_guard lock(module_->mutex());
  CK_FUNCTION_LIST* f = module_->functions();
  const CK_SESSION_HANDLE h = handle();
  CK_MECHANISM mech{mechanism, nullptr, 0};
  check(f->C_SignInit(h, &mech, key), "C_SignInit");
  // Some modules refuse a null data pointer even for empty input, so the buffer is never empty.
  Bytes input(data.begin(), data.end());
  input.push_back(0);
  const CK_ULONG length = static_cast<CK_ULONG>(data.size());
  CK_ULONG size = 0;
  // A failed C_Sign ends the operation by itself, so nothing is left to clean up.
  check(f->C_Sign(h, input.data(), length, nullptr, &size), "C_Sign");
  Bytes signature(size);
  check(f->C_Sign(h, input.data(), length, signature.data(), &size), "C_Sign");
  signature.resize(size);
  return signature;
}

}  // namespace pades_core::pkcs11
