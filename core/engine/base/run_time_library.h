// A system library opened when a run first needs it, by its ABI name as the dynamic linker
// would find it: a run that never needs it (a signing at B-B, say) does not pay for loading it
// and the libraries it brings at every start. It stays loaded. POSIX only; on Windows these
// libraries are linked as usual.
#pragma once

#ifndef _WIN32

#include <optional>
#include <string>

namespace pades_core::engine {

class RunTimeLibrary {
 public:
  // The library, or nullopt with the reason in `error`.
  static std::optional<RunTimeLibrary> open(const char* name, std::string& error);

  // Points `target` at the library's symbol `name`: a function, or the address of a variable.
  // False when the library has no such symbol.
  template <typename T>
  bool bind(const char* name, T& target) const {
    target = reinterpret_cast<T>(symbol(name));
    return target != nullptr;
  }

  // Lets the library go, when nothing of it will be used (a missing symbol, say).
  void close();

 private:
  explicit RunTimeLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
};

}  // namespace pades_core::engine

#endif
