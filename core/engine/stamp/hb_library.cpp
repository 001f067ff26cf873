/*
 * Fills the table of HarfBuzz functions through which the stamp code makes its calls. One macro
 * list generates both the table's members and their binding, so a function added there is covered
 * in both. library() loads on first use and turns a failure into PdfSigningError.
 */
#include "engine/stamp/hb_library.h"

#include <optional>
#include <string>

#include "engine/base/run_time_library.h"
#include "pades_core/errors.h"

namespace pades_core::hb {

namespace {

#ifdef _WIN32

// Linked functions are simply assigned, so this variant cannot fail.
std::optional<Library> load(std::string&) {
  Library l{};
#define VELMORA_HB_LINKED(ours, theirs) l.ours = &theirs;
  VELMORA_HB_FUNCTIONS(VELMORA_HB_LINKED)
#undef VELMORA_HB_LINKED
  return l;
}

#else

// The subsetter by its ABI name; HarfBuzz itself comes with it, and a symbol is looked up in
// both.
constexpr const char* kHarfBuzzSubset = "libharfbuzz-subset.so.0";

std::optional<Library> load(std::string& error) {
  std::optional<engine::RunTimeLibrary> library =
      engine::RunTimeLibrary::open(kHarfBuzzSubset, error);
  if (!library) return std::nullopt;
  Library l{};
  // Binding stops at the first missing symbol because && skips the remaining lookups.
  bool all = true;
#define VELMORA_HB_BOUND(ours, theirs) all = all && library->bind(#theirs, l.ours);
  VELMORA_HB_FUNCTIONS(VELMORA_HB_BOUND)
#undef VELMORA_HB_BOUND
  return library->complete(all, l, error);
}

#endif

}  // namespace

const Library& library() {
  const auto& loaded = engine::loaded_once<Library, load>();
  if (!loaded.table)
    throw PdfSigningError("Biblioteka za slova pečata (HarfBuzz) nije dostupna (" + loaded.error +
                          ")");
  return *loaded.table;
}

}  // namespace pades_core::hb
