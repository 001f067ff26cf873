#include "pkcs11/module.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"
#include "pkcs11/check.h"

namespace pades_core::pkcs11 {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Module>> modules;
};

// Never destroyed: the modules leave through finalize_all, at a moment chosen below.
Registry& registry() {
  static Registry* instance = [] {
    // OpenSSL's exit handler must run after ours, since modules such as SoftHSM use OpenSSL in
    // C_Finalize; handlers run in reverse order of registration, so OpenSSL registers first.
    OPENSSL_init_crypto(0, nullptr);
    return new Registry;
  }();
  return *instance;
}

void finalize_all() {
  std::map<std::string, std::shared_ptr<Module>> modules;
  {
    std::lock_guard lock(registry().mutex);
    modules.swap(registry().modules);
  }
}

std::string registry_key(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(engine::utf8_path(path), ec);
  return ec || canonical.empty() ? path : engine::utf8_text(canonical);
}

}  // namespace

std::shared_ptr<Module> Module::load(const std::string& path) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  const std::string key = registry_key(path);
  if (auto it = reg.modules.find(key); it != reg.modules.end()) return it->second;
  std::shared_ptr<Module> module(new Module(path));
  reg.modules.emplace(key, module);
  // A module's own static objects are destroyed at exit in reverse order of loading; C_Finalize
  // must come before that, so the exit handler is registered again after every load.
  std::atexit(finalize_all);
  return module;
}

Module::Module(const std::string& path)
    : path_(path), library_(std::make_unique<DynamicLibrary>(path)) {
  auto get_function_list =
      reinterpret_cast<CK_C_GetFunctionList>(library_->symbol("C_GetFunctionList"));
  if (!get_function_list)
    throw Pkcs11Error("cannot load PKCS#11 module '" + path +
                      "': it does not export C_GetFunctionList");
  check(get_function_list(&functions_), "C_GetFunctionList");
  if (!functions_) throw Pkcs11Error("C_GetFunctionList: CKR_GENERAL_ERROR (no function list)");

  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = functions_->C_Initialize(&args);
  // Another part of the process may have initialised the module already; then it is not ours
  // to finalise.
  if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    check(rv, "C_Initialize");
    initialised_by_us_ = true;
    thread_safe_ = true;
  }
}

Module::~Module() {
  if (initialised_by_us_ && functions_) functions_->C_Finalize(nullptr);
}

std::vector<CK_SLOT_ID> Module::slots() const {
  std::lock_guard lock(mutex_);
  // The slot count may change between the two calls; retry while the buffer is too small.
  for (;;) {
    CK_ULONG count = 0;
    check(functions_->C_GetSlotList(CK_FALSE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    if (count == 0) return slots;
    const CK_RV rv = functions_->C_GetSlotList(CK_FALSE, slots.data(), &count);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    check(rv, "C_GetSlotList");
    slots.resize(count);
    return slots;
  }
}

CK_SLOT_INFO Module::slot_info(CK_SLOT_ID slot) const {
  std::lock_guard lock(mutex_);
  CK_SLOT_INFO info{};
  check(functions_->C_GetSlotInfo(slot, &info), "C_GetSlotInfo");
  return info;
}

CK_TOKEN_INFO Module::token_info(CK_SLOT_ID slot) const {
  std::lock_guard lock(mutex_);
  CK_TOKEN_INFO info{};
  check(functions_->C_GetTokenInfo(slot, &info), "C_GetTokenInfo");
  return info;
}

std::string trimmed_field(const unsigned char* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  const auto is_blank = [](char c) { return c == ' ' || c == '\0' || c == '\t'; };
  size_t end = text.size();
  while (end > 0 && is_blank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_blank(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

}  // namespace pades_core::pkcs11
