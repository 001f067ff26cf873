#include "src/libxml_library.h"

#include <optional>
#include <string>

#include "engine/base/run_time_library.h"
#include "pades_core/errors.h"

namespace pades_core::xml {

namespace {

#ifdef _WIN32

std::optional<Library> load(std::string&) {
  return Library{&xmlNewDoc,
                 &xmlFreeDoc,
                 &xmlNewDocNode,
                 &xmlDocSetRootElement,
                 &xmlDocGetRootElement,
                 &xmlNewNs,
                 &xmlSetNs,
                 &xmlNewChild,
                 &xmlNewTextChild,
                 &xmlNewProp,
                 &xmlDocDumpFormatMemoryEnc,
                 xmlFree};
}

#else

// The system's libxml2 by its ABI name, as the dynamic linker would find it.
constexpr const char* kLibxml2 = "libxml2.so.2";

std::optional<Library> load(std::string& error) {
  std::optional<engine::RunTimeLibrary> library = engine::RunTimeLibrary::open(kLibxml2, error);
  if (!library) return std::nullopt;
  const engine::RunTimeLibrary& handle = *library;
  Library l{};
  xmlFreeFunc* free_variable = nullptr;  // xmlFree is a variable that holds a function
  const bool all = handle.bind("xmlNewDoc", l.new_doc) && handle.bind("xmlFreeDoc", l.free_doc) &&
                   handle.bind("xmlNewDocNode", l.new_doc_node) &&
                   handle.bind("xmlDocSetRootElement", l.set_root_element) &&
                   handle.bind("xmlDocGetRootElement", l.get_root_element) &&
                   handle.bind("xmlNewNs", l.new_ns) && handle.bind("xmlSetNs", l.set_ns) &&
                   handle.bind("xmlNewChild", l.new_child) &&
                   handle.bind("xmlNewTextChild", l.new_text_child) &&
                   handle.bind("xmlNewProp", l.new_prop) &&
                   handle.bind("xmlDocDumpFormatMemoryEnc", l.dump_format_memory_enc) &&
                   handle.bind("xmlFree", free_variable) && *free_variable != nullptr;
  if (all) l.free_memory = *free_variable;
  return library->complete(all, l, error);
}

#endif

}  // namespace

const Library& library() {
  const auto& loaded = engine::loaded_once<Library, load>();
  if (!loaded.table)
    throw Error("Ne mogu napraviti izvještaj o validaciji: biblioteka za XML nije dostupna (" +
                loaded.error + ")");
  return *loaded.table;
}

}  // namespace pades_core::xml
