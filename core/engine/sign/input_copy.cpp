#include "engine/sign/input_copy.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf/file_io.h"
#include "engine/pdf/xref_repair.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace {

// What each copied chunk goes through: the output, the hash and the key count.
class Copier {
 public:
  Copier(AtomicOutput& out, const std::atomic<bool>* cancel) : out_(out), cancel_(cancel) {}

  void take(std::span<const unsigned char> chunk) {
    if (cancel_ != nullptr && cancel_->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
    out_.write(chunk);
    copied_.hash.update(chunk);
    keys_.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
    copied_.size += chunk.size();
  }

  CopiedInput finish() {
    copied_.byte_range_keys = keys_.finish();
    return std::move(copied_);
  }

 private:
  AtomicOutput& out_;
  const std::atomic<bool>* cancel_;
  ByteRangeKeyCounter keys_;
  CopiedInput copied_;
};

}  // namespace

CopiedInput copy_input(std::FILE* input, unsigned long long length, AtomicOutput& out,
                       const std::atomic<bool>* cancel) {
  Copier copier(out, cancel);
  stream_prefix(input, length, [&](std::span<const unsigned char> chunk) { copier.take(chunk); });
  return copier.finish();
}

BackgroundCopy::BackgroundCopy(std::string input_path, AtomicOutput& out,
                               const std::atomic<bool>* cancel)
    : input_path_(std::move(input_path)),
      out_(out),
      cancel_(cancel),
      thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundCopy::~BackgroundCopy() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void BackgroundCopy::run(std::stop_token stop) {
  try {
    FilePtr input(open_file(input_path_, "rb"));
    if (!input)
      throw PdfSigningError("Ne mogu otvoriti ulazni fajl '" + input_path_ +
                            "': " + std::strerror(errno));
    Copier copier(out_, cancel_);
    std::vector<unsigned char> buffer(kStreamChunk);
    for (;;) {
      // The signing failed or ended on the other thread: the copy is no longer wanted.
      if (stop.stop_requested()) return;
      const size_t got = std::fread(buffer.data(), 1, buffer.size(), input.get());
      if (got == 0) {
        if (std::ferror(input.get()))
          throw PdfSigningError("Ne mogu pročitati ulazni fajl '" + input_path_ + "'");
        break;
      }
      copier.take(std::span<const unsigned char>(buffer.data(), got));
    }
    result_ = copier.finish();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

CopiedInput BackgroundCopy::finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  if (!result_) throw PdfSigningError("Interna greška: kopija ulaznog fajla nije završena");
  CopiedInput copied = std::move(*result_);
  result_.reset();
  return copied;
}

}  // namespace pades_core::engine
