// Where a revision keeps stream data that no object is read from. qpdf reads a stream's data
// by its /Length and never as objects, so the references a revision may spell lie outside it;
// skipping it spares reading the images and fonts of a file for numbers that cannot be there.
// Only the plain shape is trusted: every object the cross-reference table places in the bytes
// reads as well-formed tokens and ends before the next one begins (no object can run over a
// stream's data), and each skipped stream's data ends exactly where "endstream" follows.
#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstdint>
#include <map>
#include <vector>

namespace pades_core::engine {

struct ByteSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
};

// The data of the revision's streams that are worth skipping, in file order and apart, read
// from `bytes` (the revision's, `size` of them) at the places `table` (read by `revision`)
// gives; empty when any object does not read plainly, and then everything is read.
std::vector<ByteSpan> plain_stream_data(QPDF& revision,
                                        const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                                        InputSource& bytes, std::uint64_t size);

}  // namespace pades_core::engine
