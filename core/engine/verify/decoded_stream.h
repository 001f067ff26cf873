// A PDF stream's data decoded within a bound, for what the verifier reads of a document (its
// /DSS, the streams of two revisions it compares): a stream that decodes to more than the
// bound, or that cannot be decoded at the level asked, yields nothing.
#pragma once

#include <qpdf/Constants.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>

#include "engine/base/ossl.h"

namespace pades_core::engine {

// Absent when `stream` is not a stream, one of its filters is not decoded at `level`, the
// decoding fails or its output exceeds `limit` bytes. Never throws.
std::optional<Bytes> decoded_stream(QPDFObjectHandle stream, std::size_t limit,
                                    qpdf_stream_decode_level_e level);

}  // namespace pades_core::engine
