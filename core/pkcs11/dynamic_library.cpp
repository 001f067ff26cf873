#include "pkcs11/dynamic_library.h"

#include "engine/base/utf8_path.h"
#include "pades_core/errors.h"

#if defined(_WIN32)
#include <windows.h>
#elif __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define VELMORA_HAVE_DLOPEN 1
#endif

namespace pades_core::pkcs11 {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw Pkcs11Error("cannot load PKCS#11 module '" + path + "': " + reason);
}

}  // namespace

#if defined(_WIN32)

DynamicLibrary::DynamicLibrary(const std::string& path) {
  if (path.empty()) fail(path, "no path given");
  // Backslashes: LoadLibraryW does not promise to take forward ones.
  handle_ = LoadLibraryW(engine::utf8_path(path).make_preferred().c_str());
  if (!handle_) {
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = text ? text : "LoadLibrary error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    fail(path, reason);
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#elif defined(VELMORA_HAVE_DLOPEN)

DynamicLibrary::DynamicLibrary(const std::string& path) {
  if (path.empty()) fail(path, "no path given");
  // RTLD_LOCAL keeps the module's own symbols (often its own OpenSSL) out of ours.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    fail(path, reason ? reason : "unknown dlopen error");
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

#else

DynamicLibrary::DynamicLibrary(const std::string& path) {
  throw Pkcs11Error("velmora-pkcs11 not available: this build cannot load PKCS#11 modules ('" +
                    path + "')");
}

DynamicLibrary::~DynamicLibrary() = default;

void* DynamicLibrary::symbol(const char*) const { return nullptr; }

#endif

}  // namespace pades_core::pkcs11
