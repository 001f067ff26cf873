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
#include <string_view>
#include <vector>

namespace pades_core::engine {

// Whether the chain from the final startxref along every /Prev reaches an offset that holds no
// cross-reference section (neither an `xref` table nor an `N G obj` stream of /Type /XRef),
// runs in a loop, or cannot start because there is no usable startxref. Reads only the
// sections' heads and trailers.
bool xref_chain_contradicts_file(std::FILE* file, unsigned long long size);
// Where each section of that chain starts, the last section first; absent when the chain
// contradicts the file.
std::optional<std::vector<unsigned long long>> xref_section_offsets(std::FILE* file,
                                                                    unsigned long long size);

// Signature dictionaries written in the file's bytes, counted by their /ByteRange keys, over
// every revision (old versions of the objects included).
size_t byte_range_keys_in_file(std::FILE* file, unsigned long long size);

// The same count over bytes handed over in order, in chunks of any size: a pass that reads the
// whole file anyway (the signer's copy) counts on the way.
class ByteRangeKeyCounter {
 public:
  void feed(std::string_view chunk);
  // The file ends here: a key in its very last bytes counts too.
  size_t finish();

 private:
  std::string carry_;  // the last bytes, whose key (if any) waits for the byte after it
  size_t count_ = 0;
};

// Signed signature fields (document time-stamps included) that qpdf's view of the form holds,
// counted once per signature dictionary. 0 when the form cannot be walked.
size_t signed_fields_in(QPDF& q);

struct LenientReading {
  std::shared_ptr<InputSource> source;  // qpdf reads through it; keep it with the QPDF
  std::unique_ptr<QPDF> qpdf;
  // The document was read without the file's own chain (rebuilt by scanning the file, or with
  // a bad /Prev cut), because that chain contradicts the file, hides signatures or pages.
  bool xref_rebuilt = false;
};

// A reading of `file` without its own chain, when `chained` (qpdf's reading along it) cannot
// be trusted: the chain contradicts the file, lists fewer signed fields than the file holds
// /ByteRange keys, or finds no page. First the cross-reference is rebuilt by scanning the file
// (hiding its final startxref); when that fails (cross-reference streams have no `trailer`)
// or is no better, the bad /Prev is cut so that qpdf recovers what the sections before it do
// not give. Kept when it has more signed fields, or as many and at least as many pages (more
// pages, when the chain does not contradict the file). Absent otherwise.
// `password` opens an encrypted file (empty: the empty user password).
// `byte_range_keys`: the file's byte_range_keys_in_file when already known (counted by a pass
// that read the file anyway); 0 looks only at the chain and the pages.
std::optional<LenientReading> better_rebuilt_reading(
    QPDF& chained, const std::string& name, std::FILE* file, unsigned long long size,
    const std::string& password = {}, std::optional<size_t> byte_range_keys = std::nullopt);

// Reads `file` (kept open by the caller, `size` bytes) with qpdf's recovery and silent
// warnings, along the file's chain unless better_rebuilt_reading finds a better reading; when
// qpdf cannot read along the chain at all, a reading without it that finds pages or
// signatures. Throws what qpdf throws for the chain's reading otherwise.
LenientReading read_leniently(const std::string& name, std::FILE* file, unsigned long long size,
                              const std::string& password = {});

}  // namespace pades_core::engine
