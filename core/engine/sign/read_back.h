// The last check of a signing before its output replaces the target: the finished file is read
// back as any reader would, and every signature the signing added must be intact and verify.
// A writer fault or a key that returns a wrong value is caught here, never in a committed file.
#pragma once

#include <cstdint>
#include <string>

namespace pades_core::engine {

// Reads the file at `path` (complete, flushed) and checks each signature whose signed bytes
// end beyond `input_size` (the ones appended to an input of that size): the digest of its byte
// ranges, its value against its certificate, an attached signature time-stamp's imprint, and
// for a document time-stamp its imprint and token signature. Exactly `expected` such
// signatures must be found. `password` opens an encrypted file (empty: the empty user password).
// Throws PdfSigningError naming what failed.
void check_written_signatures(const std::string& path, std::uint64_t input_size, size_t expected,
                              const std::string& password = {});

}  // namespace pades_core::engine
