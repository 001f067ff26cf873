#include "engine/sign/read_back.h"

#include <exception>
#include <vector>

#include "engine/verify/signature_reader.h"
#include "engine/verify/signature_verifier.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw PdfSigningError("Provjera potpisa u upravo napisanom fajlu nije uspjela: " + what +
                        ". Potpisani fajl nije sačuvan, a ulazni fajl je ostao nepromijenjen.");
}

}  // namespace

void check_written_signatures(const std::string& path, std::uint64_t input_size, size_t expected,
                              const std::string& password) {
  std::vector<EmbeddedSignature> all;
  try {
    SignatureReader reader(path, password);  // its signatures keep the file open
    all = reader.signatures();
  } catch (const std::exception& e) {
    refuse(std::string("fajl se ne može pročitati (") + e.what() + ")");
  }
  std::vector<const EmbeddedSignature*> added;
  for (const EmbeddedSignature& signature : all) {
    // Unusable byte ranges belong to the input (ours are counted below); so do ranges that
    // end inside it.
    std::uint64_t end = 0;
    try {
      end = signature.signed_end();
    } catch (const std::exception&) {
      continue;
    }
    if (end > input_size) added.push_back(&signature);
  }
  if (added.size() != expected)
    refuse("očekivano novih potpisa: " + std::to_string(expected) +
           ", pročitano: " + std::to_string(added.size()));
  for (const EmbeddedSignature* signature : added) {
    const OwnCheck check = check_own(*signature);
    const std::string field = "„" + signature->field_name() + "“";
    if (!check.intact)
      refuse("sažetak potpisanih bajtova polja " + field +
             " se ne slaže s onim koji potpis navodi");
    if (!check.signature_valid)
      refuse("vrijednost potpisa polja " + field +
             " se ne može provjeriti certifikatom potpisnika (ili vremenskog žiga)");
    if (!check.timestamp_matches)
      refuse("vremenski žig potpisa " + field + " ne pokriva vrijednost potpisa");
  }
}

}  // namespace pades_core::engine
