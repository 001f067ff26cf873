// Large-file positioning and chunked reading of a stdio file, the same on every platform.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/base/utf8_path.h"

namespace pades_core::engine {

// Owns a stdio file.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Size of the file in bytes (the position is left at the end). Throws PdfSigningError.
unsigned long long file_size_of(std::FILE* file);
// Reads up to out.size() bytes at `offset`; returns how many were read.
size_t read_at(std::FILE* file, unsigned long long offset, std::span<unsigned char> out);
// The chunk in which whole-file passes read: fresh memory costs a page fault per page, so a
// pass reuses one buffer of this size that stays in the processor's cache.
constexpr size_t kStreamChunk = 64 * 1024;

// Reads bytes [0, length) in chunks of kStreamChunk and hands each to `sink`. Throws
// PdfSigningError when the file is shorter.
void stream_prefix(std::FILE* file, unsigned long long length,
                   const std::function<void(std::span<const unsigned char>)>& sink);

}  // namespace pades_core::engine
