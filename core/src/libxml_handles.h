// RAII owners for libxml2 handles: one place for all of them.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <memory>

namespace pades_core::xml {

template <auto Fn>
struct Free {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p) Fn(p);
  }
};

// xmlFree is a variable (a function pointer), so it is called through a function of our own.
inline void free_memory(xmlChar* p) noexcept { xmlFree(p); }

using DocPtr = std::unique_ptr<xmlDoc, Free<xmlFreeDoc>>;
using NodePtr = std::unique_ptr<xmlNode, Free<xmlFreeNode>>;  // a node not yet in a document
using BufferPtr = std::unique_ptr<xmlChar, Free<free_memory>>;

}  // namespace pades_core::xml
