#include "engine/sign/input_copy.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "pades_core/errors.h"

namespace pades_core::engine {

void CopySink::take(std::span<const unsigned char> chunk) {
  if (cancel_ != nullptr && cancel_->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
  out_.write(chunk);
  copied_.hash.update(chunk);
  keys_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
  copied_.size += chunk.size();
}

CopiedInput CopySink::finish() {
  copied_.byte_range_keys = keys_.finish();
  return std::move(copied_);
}

CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel) {
  CopySink sink(out, cancel);
  stream_prefix(input, length, [&](std::span<const unsigned char> chunk) { sink.take(chunk); });
  return sink.finish();
}

namespace {

FilePtr open_for_copy(const std::string& path) {
  FilePtr input(open_file(path, "rb"));
  if (!input)
    throw PdfSigningError("Ne mogu otvoriti ulazni fajl '" + path + "': " + std::strerror(errno));
  return input;
}

}  // namespace

BackgroundCopy::BackgroundCopy(const std::string& input_path, AtomicOutput& out,
                               const std::atomic<bool>* cancel)
    : input_path_(input_path),
      input_(open_for_copy(input_path)),
      sink_(out, cancel),
      thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundCopy::~BackgroundCopy() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundCopy::copy_chunk(std::vector<unsigned char>& buffer) {
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), input_.get());
  if (got == 0) {
    if (std::ferror(input_.get()))
      throw PdfSigningError("Ne mogu pročitati ulazni fajl '" + input_path_ + "'");
    return false;
  }
  sink_.take(std::span<const unsigned char>(buffer.data(), got));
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

CopiedInput BackgroundCopy::finish() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  std::vector<unsigned char> buffer(kStreamChunk);
  while (!at_end_) at_end_ = !copy_chunk(buffer);
  return sink_.finish();
}

}  // namespace pades_core::engine
