/*
 * Passes the input chunk by chunk through one sink that writes it out, counts keys and adds up the
 * size, while a hash runs beside the sink. In the background variant the thread loops in run()
 * over copy_chunk() and leaves a hash snapshot with its byte count under a mutex. finish() takes
 * that snapshot, hashes the remainder through the second handle, then joins the thread and copies
 * what is left. Fields outside the mutex, such as failure_ and at_end_, belong to the copy's
 * thread until that join.
 */
#include "engine/sign/input_copy.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "pades_core/errors.h"

namespace pades_core::engine {

void CopySink::take(std::span<const unsigned char> chunk) {
  // Checked before the write, so a cancelled chunk reaches neither the output, the key count nor
  // the size.
  if (cancel_ != nullptr && cancel_->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
  out_.write(chunk);
  keys_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
  size_ += chunk.size();
}

CopiedInput CopySink::finish() {
  CopiedInput copied;
  copied.size = size_;
  copied.byte_range_keys = keys_.finish();
  return copied;
}

CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel) {
  CopySink sink(out, cancel);
  Sha256 hash;
  stream_prefix(input, length, [&](std::span<const unsigned char> chunk) {
    sink.take(chunk);
    hash.update(chunk);
  });
  CopiedInput copied = sink.finish();
  copied.hash = std::move(hash);
  return copied;
}

namespace {

FilePtr open_for_copy(const std::string& path) {
  FilePtr input(open_file(path, "rb"));
  if (!input)
    throw PdfSigningError("Ne mogu otvoriti ulazni fajl '" + path + "': " + std::strerror(errno));
  return input;
}

[[noreturn]] void input_changed() {
  throw PdfSigningError("Ulazni fajl se promijenio ili skratio tokom čitanja");
}

}  // namespace

BackgroundCopy::BackgroundCopy(const std::string& input_path, AtomicOutput& out,
                               const std::atomic<bool>* cancel)
    : input_path_(input_path),
      input_(open_for_copy(input_path)),
      hash_input_(open_for_copy(input_path)),
      cancel_(cancel),
      sink_(out, cancel),
      thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundCopy::~BackgroundCopy() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundCopy::copy_chunk(std::vector<unsigned char>& buffer) {
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), input_.get());
  // A short read is still a full chunk of work; only zero bytes need ferror to tell the end of the
  // file from a failure.
  if (got == 0) {
    if (std::ferror(input_.get()))
      throw PdfSigningError("Ne mogu pročitati ulazni fajl '" + input_path_ + "'");
    return false;
  }
  const std::span<const unsigned char> chunk(buffer.data(), got);
  sink_.take(chunk);
  if (hashing_) {
    running_hash_.update(chunk);
    running_at_ += got;
    // Published as a copy, so the signing thread never waits for a hash under way.
    std::lock_guard lock(hash_mutex_);
    // After the takeover this chunk's hash is dropped: the signing thread hashes the same bytes
    // itself, starting at hashed_.
    if (hash_taken_) {
      hashing_ = false;
    } else {
      // Snapshot and count change under one lock, because finish() resumes at hashed_ and a
      // mismatched pair would skip or repeat bytes.
      hash_so_far_ = running_hash_.copy();
      hashed_ = running_at_;
    }
  }
  return true;
}

void BackgroundCopy::run(std::stop_token stop) {
  try {
    std::vector<unsigned char> buffer(kStreamChunk);
    // A stop comes from the signing thread, which then copies the rest or gives up.
    while (!stop.stop_requested())
      if (!copy_chunk(buffer)) {
        at_end_ = true;
        return;
      }
  } catch (...) {
    failure_ = std::current_exception();
  }
}

// With 300 of 1000 bytes already in `hash`, `from` is 300, the loop adds bytes 300 to 999 and the
// result is 1000.
unsigned long long BackgroundCopy::hash_rest(Sha256& hash, unsigned long long from) {
  std::vector<unsigned char> buffer(kStreamChunk);
  unsigned long long at = from;
  while (true) {
    if (cancel_ != nullptr && cancel_->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
    const size_t got = read_at(hash_input_.get(), at, buffer);
    if (got == 0) break;
    hash.update(std::span<const unsigned char>(buffer.data(), got));
    at += got;
  }
  return at;
}

CopiedInput BackgroundCopy::finish() {
  Sha256 hash;
  unsigned long long from = 0;
  {
    std::lock_guard lock(hash_mutex_);
    hash_taken_ = true;
    // Before any chunk is published this is a fresh hash with hashed_ at 0, so the whole input is
    // hashed here.
    hash = std::move(hash_so_far_);
    from = hashed_;
  }
  const unsigned long long hashed = hash_rest(hash, from);

  thread_.request_stop();
  // The join must come before failure_, at_end_ and sink_ are touched, as no lock guards them.
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  hashing_ = false;
  // Continues from the file position the thread left in input_, with hashing already off.
  std::vector<unsigned char> buffer(kStreamChunk);
  while (!at_end_) at_end_ = !copy_chunk(buffer);
  CopiedInput copied = sink_.finish();
  // Both passes read the same file: a difference means it changed under them.
  if (copied.size != hashed) input_changed();
  copied.hash = std::move(hash);
  return copied;
}

}  // namespace pades_core::engine
