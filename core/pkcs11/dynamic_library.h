// The one place where a PKCS#11 module file is loaded into the process (dlopen/LoadLibrary).
#pragma once

#include <string>

namespace pades_core::pkcs11 {

class DynamicLibrary {
 public:
  // Throws Pkcs11Error "cannot load PKCS#11 module '<path>': <reason>", or one containing
  // "velmora-pkcs11 not available" where this platform cannot load libraries at run time.
  explicit DynamicLibrary(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The exported symbol, or null when the library has none by that name.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace pades_core::pkcs11
