/*
 * Reopens a freshly signed file and refuses it unless the signatures written into it hold up.
 * written_place turns an update's placeholder into absolute file offsets; check_written_signatures
 * reads the signatures at those places and tests each for digest, coverage, signature value and
 * time-stamp. The first failed test throws through refuse, so a normal return means that all of
 * them passed.
 */
#include "engine/sign/read_back.h"

#include <cstdint>
#include <exception>

#include <qpdf/QPDFObjectHandle.hh>

#include "engine/verify/signature_verifier.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw PdfSigningError("Provjera potpisa u upravo napisanom fajlu nije uspjela: " + what +
                        ". Potpisani fajl nije sačuvan, a ulazni fajl je ostao nepromijenjen.");
}

// Whether the hole of the signature's byte ranges [0 b c d] lies inside its own dictionary at
// `place`: the signed bytes leave out this dictionary's /Contents and nothing else.
bool hole_in_own_dictionary(const EmbeddedSignature& signature, const SignaturePlace& place) {
  // Of d, only that it is a non-negative integer is checked here; how far the second range reaches
  // is left to the caller's coverage test. With a dictionary at 1000 to 9000, [0 1200 8800 500]
  // has its hole at 1200 to 8800 and passes; a hole starting at 900 would fail.
  QPDFObjectHandle ranges = signature.dictionary().getKey("/ByteRange");
  if (!ranges.isArray() || ranges.getArrayNItems() != 4) return false;
  long long v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = ranges.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0) return false;
    v[i] = item.getIntValue();
  }
  const auto hole_start = static_cast<std::uint64_t>(v[1]);
  const auto hole_end = static_cast<std::uint64_t>(v[2]);
  return v[0] == 0 && place.begin < hole_start && hole_start < hole_end && hole_end < place.end;
}

}  // namespace

SignaturePlace written_place(const SerializedUpdate& update, unsigned long long base_size,
                             std::string field_name) {
  // The placeholder's offsets count from the start of the appended bytes: base 5000 with a
  // dictionary at 120 to 900 gives 5120 to 5900.
  const SignaturePlaceholder& p = update.placeholder.value();
  return {std::move(field_name), base_size + p.dictionary_at, base_size + p.dictionary_end};
}

void check_written_signatures(const std::string& path, unsigned long long size,
                              const std::vector<SignaturePlace>& written) {
  std::vector<EmbeddedSignature> signatures;
  std::uint64_t on_disk = 0;
  try {
    signatures = signatures_at(path, written, on_disk);  // they keep the file open
  } catch (const std::exception& e) {
    refuse(std::string("fajl se ne može pročitati (") + e.what() + ")");
  }
  if (on_disk != size)
    refuse("fajl ima " + std::to_string(on_disk) + " bajtova, a napisano je " +
           std::to_string(size));
  // Signature i is tested against written[i], so both lists must be in the same order.
  for (size_t i = 0; i < signatures.size(); ++i) {
    const EmbeddedSignature& signature = signatures[i];
    const OwnCheck check = check_own(signature);
    const std::string field = "„" + signature.field_name() + "“";
    if (!check.intact)
      refuse("sažetak potpisanih bajtova polja " + field +
             " se ne slaže s onim koji potpis navodi");
    // Stays Unclear when integrity() throws, and the next test then refuses the file.
    Coverage coverage = Coverage::Unclear;
    try {
      coverage = signature.integrity().coverage;  // the digest is cached: nothing is read again
    } catch (const std::exception&) {
    }
    // EntireRevision suffices because a signature followed by a further update ends before the
    // file does.
    if ((coverage != Coverage::EntireFile && coverage != Coverage::EntireRevision) ||
        !hole_in_own_dictionary(signature, written[i]))
      refuse("potpisani bajtovi polja " + field +
             " ne obuhvataju cijeli dokument oko vrijednosti potpisa");
    if (!check.signature_valid)
      refuse("vrijednost potpisa polja " + field +
             " se ne može provjeriti certifikatom potpisnika (ili vremenskog žiga)");
    if (!check.timestamp_matches)
      refuse("vremenski žig potpisa " + field + " ne pokriva vrijednost potpisa");
  }
}

}  // namespace pades_core::engine
