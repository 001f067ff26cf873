#include "engine/base/run_time_library.h"

#ifndef _WIN32

#include <dlfcn.h>

namespace pades_core::engine {

std::optional<RunTimeLibrary> RunTimeLibrary::open(const char* name, std::string& error) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = std::string(name) + " cannot be loaded" + (why ? std::string(": ") + why : "");
    return std::nullopt;
  }
  return RunTimeLibrary(handle, name);
}

void* RunTimeLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

void RunTimeLibrary::close() { dlclose(handle_); }

}  // namespace pades_core::engine

#endif
