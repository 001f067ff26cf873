// The input's bytes, copied unchanged into the signed output and hashed on the way, with the
// /ByteRange keys they hold counted: the one pass over the whole input that a signing makes.
// BackgroundCopy makes it on a second thread while qpdf reads the document on the first;
// copy_input makes it on the calling thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/cms/sha256.h"
#include "engine/pdf/atomic_output.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/xref_repair.h"

namespace pades_core::engine {

struct CopiedInput {
  Sha256 hash;                  // over every byte copied, to be continued by the update
  unsigned long long size = 0;  // bytes copied: the whole input
  size_t byte_range_keys = 0;   // signature dictionaries written in those bytes
};

// What each copied chunk goes through: the output, the hash and the key count.
class CopySink {
 public:
  CopySink(AtomicOutput& out, const std::atomic<bool>* cancel) : out_(out), cancel_(cancel) {}
  // Throws SigningCancelled once `cancel` is set, PdfSigningError when the output fails.
  void take(std::span<const unsigned char> chunk);
  CopiedInput finish();

 private:
  AtomicOutput& out_;
  const std::atomic<bool>* cancel_;
  ByteRangeKeyCounter keys_;
  CopiedInput copied_;
};

// Copies the first `length` bytes of `input` to `out` on the calling thread. Throws
// PdfSigningError when the file is shorter, SigningCancelled once `cancel` is set.
CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel = nullptr);

// The copy runs on its own thread until the signing thread needs it, after its reading of the
// document; then the signing thread takes over and copies what is left itself, so it never
// waits for a thread that a busy machine has not yet let run.
class BackgroundCopy {
 public:
  // Opens the file at `input_path` again (so that the two threads never share a file position;
  // throws PdfSigningError when it cannot) and starts copying it to `out`, which nothing else
  // writes until finish() returns. `cancel`, when set, stops the copy at its next chunk.
  BackgroundCopy(const std::string& input_path, AtomicOutput& out,
                 const std::atomic<bool>* cancel = nullptr);
  // Stops the copy at its next chunk and waits for its thread. Never throws.
  ~BackgroundCopy();
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;

  // Stops the copy's thread at its next chunk, copies the rest on the calling thread and hands
  // over what was copied; a failure of the copy (the input could not be read, the output not
  // written, the signing was stopped), on either thread, is thrown here. Once only.
  CopiedInput finish();

 private:
  void run(std::stop_token stop);
  // Copies the next chunk; false at the end of the file.
  bool copy_chunk(std::vector<unsigned char>& buffer);

  std::string input_path_;
  FilePtr input_;
  CopySink sink_;
  bool at_end_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: it starts when everything it uses is in place
};

}  // namespace pades_core::engine
