// A system library opened when a run first needs it, by its ABI name as the dynamic linker
// would find it: a run that never needs it (a signing at B-B, say) does not pay for loading it
// and the libraries it brings at every start. It stays loaded. POSIX only; on Windows these
// libraries are linked as usual, and their tables are filled from the linked functions.
#pragma once

#include <optional>
#include <string>

namespace pades_core::engine {

// The table of a library's functions, filled when first asked for, once for the process: the
// table, or why there is none (the same reason at every later call).
template <typename Table>
struct LoadedTable {
  std::optional<Table> table;
  std::string error;
};

template <typename Table, std::optional<Table> (*Load)(std::string& error)>
const LoadedTable<Table>& loaded_once() {
  static const LoadedTable<Table> loaded = [] {
    LoadedTable<Table> l;
    l.table = Load(l.error);
    return l;
  }();
  return loaded;
}

#ifndef _WIN32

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

  // The table when every function it needs was bound; otherwise the library is let go, and
  // nullopt with the reason in `error`.
  template <typename Table>
  std::optional<Table> complete(bool all_bound, const Table& table, std::string& error) {
    if (all_bound) return table;
    error = name_ + " lacks a function this program needs";
    close();
    return std::nullopt;
  }

  // Lets the library go, when nothing of it will be used (a missing symbol, say).
  void close();

 private:
  RunTimeLibrary(void* handle, const char* name) : handle_(handle), name_(name) {}
  void* symbol(const char* name) const;

  void* handle_;
  std::string name_;
};

#endif

}  // namespace pades_core::engine
