// The last check of a signing before its output replaces the target: every signature dictionary
// the signing wrote is read back from the finished file, where the writer put it, and must be
// intact and verify. A writer fault, a key that returns a wrong value or bytes that did not
// reach the disk as written are caught here, never in a committed file. Only the signatures'
// own bytes are read: the rest of the document is the input, copied unchanged.
#pragma once

#include <string>
#include <vector>

#include "engine/pdf/incremental_update.h"
#include "engine/verify/signature_reader.h"

namespace pades_core::engine {

// Where the signature dictionary of `update` (appended to a file of `base_size` bytes) lies in
// the finished file, for the field `field_name`.
SignaturePlace written_place(const SerializedUpdate& update, unsigned long long base_size,
                             std::string field_name);

// Reads the file at `path` (complete, flushed, `size` bytes written) and checks the signature
// dictionary at each of `written`: the digest of its byte ranges, which must cover the file
// around its /Contents up to the end of its revision; its value against its certificate; an
// attached signature time-stamp's imprint; and for a document time-stamp its imprint and token
// signature. The file must hold exactly the bytes written. Throws PdfSigningError naming what
// failed.
void check_written_signatures(const std::string& path, unsigned long long size,
                              const std::vector<SignaturePlace>& written);

}  // namespace pades_core::engine
