// libxml2, loaded when the first validation report is written (on Windows linked as usual): a
// signing, or a verification without a report, does not pay at every start for loading it
// and the Unicode libraries it brings.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

namespace pades_core::xml {

// The functions of libxml2 that the validation report calls.
struct Library {
  decltype(&xmlNewDoc) new_doc;
  decltype(&xmlFreeDoc) free_doc;
  decltype(&xmlNewDocNode) new_doc_node;
  decltype(&xmlDocSetRootElement) set_root_element;
  decltype(&xmlDocGetRootElement) get_root_element;
  decltype(&xmlNewNs) new_ns;
  decltype(&xmlSetNs) set_ns;
  decltype(&xmlNewChild) new_child;
  decltype(&xmlNewTextChild) new_text_child;
  decltype(&xmlNewProp) new_prop;
  decltype(&xmlDocDumpFormatMemoryEnc) dump_format_memory_enc;
  xmlFreeFunc free_memory;  // what the library's xmlFree holds
};

// Loaded on the first call (thread-safe); it stays loaded. Throws Error when it cannot be.
const Library& library();

}  // namespace pades_core::xml
