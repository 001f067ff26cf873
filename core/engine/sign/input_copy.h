// The input's bytes, copied unchanged into the signed output and hashed on the way, with the
// /ByteRange keys they hold counted: the one pass over the whole input that a signing makes.
// BackgroundCopy makes it on a second thread while qpdf reads the document on the first;
// copy_input makes it on the calling thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "engine/cms/sha256.h"
#include "engine/pdf/atomic_output.h"

namespace pades_core::engine {

struct CopiedInput {
  Sha256 hash;                  // over every byte copied, to be continued by the update
  unsigned long long size = 0;  // bytes copied: the whole input
  size_t byte_range_keys = 0;   // signature dictionaries written in those bytes
};

// Copies the first `length` bytes of `input` to `out` on the calling thread. Throws
// PdfSigningError when the file is shorter, SigningCancelled once `cancel` is set.
CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel = nullptr);

class BackgroundCopy {
 public:
  // Starts copying the whole file at `input_path` (opened again here, so that the two threads
  // never share a file position) to `out`, which nothing else writes until finish() returns.
  // `cancel`, when set, stops the copy at its next chunk.
  BackgroundCopy(std::string input_path, AtomicOutput& out,
                 const std::atomic<bool>* cancel = nullptr);
  // Stops the copy at its next chunk and waits for its thread. Never throws.
  ~BackgroundCopy();
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;

  // Waits for the copy to end and hands over what it copied; a failure of the copy (the input
  // could not be read, the output not written, the signing was stopped) is thrown here, on the
  // caller's thread. Once only.
  CopiedInput finish();

 private:
  void run(std::stop_token stop);

  std::string input_path_;
  AtomicOutput& out_;
  const std::atomic<bool>* cancel_;
  std::optional<CopiedInput> result_;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: it starts when everything it uses is in place
};

}  // namespace pades_core::engine
