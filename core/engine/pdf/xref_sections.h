// The file's own cross-reference sections, read the way qpdf reads them, for strict reading:
// qpdf hands its table out only as a copy of a map of every object, which costs more than the
// rest of opening a document of many objects. Only what the strict checks need comes out: the
// objects stored at an offset, and the highest object number in use.
#pragma once

#include <qpdf/QPDF.hh>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pades_core::engine {

struct XrefSections {
  // Every object in use at an offset (type 1): the offset and the object, in no set order.
  std::vector<std::pair<unsigned long long, QPDFObjGen>> at_offsets;
  // The highest object number with an entry in use (at an offset or in an object stream); 0
  // when there is none.
  int highest_object = 0;
};

// Reads every section along the chain from the final startxref of `file` (`size` bytes), the
// newest entry of an object winning as in qpdf. `q` has read the same file without warnings;
// it decodes the cross-reference streams. Absent whenever the sections are anything but what
// qpdf reads without a word (a loop, a width or a count out of bounds, short data, an entry
// qpdf would warn about, ...): the caller then asks qpdf for its table.
std::optional<XrefSections> read_xref_sections(QPDF& q, const std::string& name, std::FILE* file,
                                               unsigned long long size);

}  // namespace pades_core::engine
