// Lenient reading that does not trust a cross-reference chain contradicting the file. Some
// signing software writes a bogus /Prev into the last trailer (/Prev 0, or an offset that holds
// no cross-reference section); qpdf then stops early or follows it into an older section and
// sees only part of the objects, so signature fields of earlier revisions vanish. Such a file
// is read again from a cross-reference rebuilt by scanning it (qpdf's recovery), and that
// reading is kept only when it is no worse. Every lenient reader of the engine opens files here.
#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace pades_core::engine {

// Whether the chain from the final startxref along every /Prev reaches an offset that holds no
// cross-reference section (neither an `xref` table nor an `N G obj` stream of /Type /XRef),
// runs in a loop, or cannot start because there is no usable startxref. Reads only the
// sections' heads and trailers.
bool xref_chain_contradicts_file(std::FILE* file, unsigned long long size);

// Signature dictionaries written in the file's bytes, counted by their /ByteRange keys, over
// every revision (old versions of the objects included).
size_t byte_range_keys_in_file(std::FILE* file, unsigned long long size);

// Signed signature fields (document time-stamps included) that qpdf's view of the form holds,
// counted once per signature dictionary. 0 when the form cannot be walked.
size_t signed_fields_in(QPDF& q);

// What a reading that followed the file's own chain is worth.
enum class ChainVerdict {
  Sound,
  Contradicts,      // xref_chain_contradicts_file
  HidesSignatures,  // `q` lists fewer signed fields than the file holds /ByteRange keys
};
ChainVerdict judge_xref_chain(QPDF& q, std::FILE* file, unsigned long long size);

struct LenientReading {
  std::shared_ptr<InputSource> source;  // qpdf reads through it; keep it with the QPDF
  std::unique_ptr<QPDF> qpdf;
  // The document was read from a cross-reference rebuilt by scanning the file, because the
  // file's own chain contradicts it or hides signatures.
  bool xref_rebuilt = false;
};

// A reading of `file` from a cross-reference rebuilt by scanning it, when `chained` (qpdf's
// reading along the file's own chain) is not Sound or has no page, and the rebuilt one
// succeeds with more signed fields, or as many and at least as many pages (more pages, when
// the chain does not contradict the file). Absent otherwise: the chained reading is the
// better one.
std::optional<LenientReading> better_rebuilt_reading(QPDF& chained, const std::string& name,
                                                     std::FILE* file, unsigned long long size);

// Reads `file` (kept open by the caller, `size` bytes) with qpdf's recovery and silent
// warnings. When the chain contradicts the file, or yields fewer signed fields than the file
// holds signature dictionaries, it is read once more from a rebuilt cross-reference; that
// reading is kept when it succeeds and lists at least as many signed fields (more, when the
// chain itself looked sound). Throws what qpdf throws for the first reading.
LenientReading read_leniently(const std::string& name, std::FILE* file, unsigned long long size);

}  // namespace pades_core::engine
