// The input's bytes, copied unchanged into the signed output and hashed on the way, with the
// /ByteRange keys they hold counted: the one pass over the whole input that a signing makes.
// BackgroundCopy makes it on a second thread while qpdf reads the document on the first, and
// shares it with the first once that is done; copy_input makes it on the calling thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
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

// What each copied chunk goes through: the output and the key count (the hash is its owner's).
class CopySink {
 public:
  CopySink(AtomicOutput& out, const std::atomic<bool>* cancel) : out_(out), cancel_(cancel) {}
  // Throws SigningCancelled once `cancel` is set, PdfSigningError when the output fails.
  void take(std::span<const unsigned char> chunk);
  // The size and the key count; the hash is left for the caller to fill in.
  CopiedInput finish();

 private:
  AtomicOutput& out_;
  const std::atomic<bool>* cancel_;
  ByteRangeKeyCounter keys_;
  unsigned long long size_ = 0;
};

// Copies the first `length` bytes of `input` to `out` on the calling thread. Throws
// PdfSigningError when the file is shorter, SigningCancelled once `cancel` is set.
CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel = nullptr);

// The copy runs on its own thread, and hashes what it copies, while the signing thread reads
// the document. When the signing thread needs it, the work splits: the signing thread takes the
// hash over from where the copy's thread has got to and hashes the rest of the input through
// a handle of its own, while the copy's thread goes on copying; then the signing thread stops
// that thread and copies what is left itself, so it never waits for a thread that a busy
// machine has not yet let run.
class BackgroundCopy {
 public:
  // Opens the file at `input_path` twice more (so that no two readers share a file position;
  // throws PdfSigningError when it cannot) and starts copying it to `out`, which nothing else
  // writes until finish() returns. `cancel`, when set, stops the copy at its next chunk.
  BackgroundCopy(const std::string& input_path, AtomicOutput& out,
                 const std::atomic<bool>* cancel = nullptr);
  // Stops the copy at its next chunk and waits for its thread. Never throws.
  ~BackgroundCopy();
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;

  // Hashes and copies the rest as above and hands over what was copied; a failure of the copy
  // (the input could not be read or changed meanwhile, the output not written, the signing was
  // stopped), on either thread, is thrown here. Once only.
  CopiedInput finish();

 private:
  void run(std::stop_token stop);
  // Copies the next chunk, and hashes it while the hash is the copy's; false at the end.
  bool copy_chunk(std::vector<unsigned char>& buffer);
  // Hashes the input from `from` to its end into `hash`; the bytes hashed.
  unsigned long long hash_rest(Sha256& hash, unsigned long long from);

  std::string input_path_;
  FilePtr input_;
  FilePtr hash_input_;  // the signing thread's, for the rest of the hash
  const std::atomic<bool>* cancel_;
  CopySink sink_;
  // The copy's own running hash, and whether it still hashes (the copy's thread only).
  Sha256 running_hash_;
  bool hashing_ = true;
  unsigned long long running_at_ = 0;
  // The hash of the first `hashed_` bytes, as the copy's thread last left it, and whether the
  // signing thread has taken it over: both under `hash_mutex_`.
  std::mutex hash_mutex_;
  Sha256 hash_so_far_;
  unsigned long long hashed_ = 0;
  bool hash_taken_ = false;
  bool at_end_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: it starts when everything it uses is in place
};

}  // namespace pades_core::engine
