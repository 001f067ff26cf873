/*
 * Gives stdio files 64-bit offsets and two ways to read: read_at() for a piece at a given place,
 * and stream_prefix() for a sequential pass from the start. A short read is a returned count in
 * the first and an exception in the second.
 */
#include "engine/pdf/file_io.h"

#include <cstring>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// Plain fseek takes a long, which has 32 bits on Windows and could not reach past 2 GiB.
bool seek_to(std::FILE* file, unsigned long long offset, int whence) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), whence) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

unsigned long long position_of(std::FILE* file) {
#ifdef _WIN32
  return static_cast<unsigned long long>(_ftelli64(file));
#else
  return static_cast<unsigned long long>(ftello(file));
#endif
}

}  // namespace

unsigned long long file_size_of(std::FILE* file) {
  if (!seek_to(file, 0, SEEK_END)) throw PdfSigningError("Ne mogu pročitati ulazni fajl");
  return position_of(file);
}

size_t read_at(std::FILE* file, unsigned long long offset, std::span<unsigned char> out) {
#ifdef _WIN32
  if (!seek_to(file, offset, SEEK_SET)) return 0;
  return std::fread(out.data(), 1, out.size(), file);
#else
  // One system call, and the stream's own position and buffer stay as they are.
  size_t done = 0;
  // pread may deliver less than asked, so the loop goes on from where it stopped. End of file and
  // an error both end it, and the caller sees only the smaller count.
  while (done < out.size()) {
    const ssize_t n = pread(fileno(file), out.data() + done, out.size() - done,
                            static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
#endif
}

void stream_prefix(std::FILE* file, unsigned long long length,
                   const std::function<void(std::span<const unsigned char>)>& sink) {
  std::vector<unsigned char> buffer(kStreamChunk);
  if (!seek_to(file, 0, SEEK_SET)) throw PdfSigningError("Ne mogu pročitati ulazni fajl");
  unsigned long long left = length;
  while (left > 0) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes, so nothing past `length` reaches
    // the sink.
    const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    const size_t got = std::fread(buffer.data(), 1, want, file);
    if (got == 0) throw PdfSigningError("Ulazni fajl se promijenio ili skratio tokom čitanja");
    sink(std::span<const unsigned char>(buffer.data(), got));
    left -= got;
  }
}

}  // namespace pades_core::engine
