#include "engine/verify/decoded_stream.h"

#include <qpdf/Pipeline.hh>

#include <stdexcept>

namespace pades_core::engine {

namespace {

// Collects a decoded stream, refusing more than a limit.
class BoundedBuffer : public Pipeline {
 public:
  explicit BoundedBuffer(std::size_t limit) : Pipeline("bounded buffer", nullptr), limit_(limit) {}
  void write(unsigned char const* data, std::size_t len) override {
    if (len > limit_ - bytes.size()) {
      overflow = true;
      throw std::length_error("stream larger than allowed");
    }
    bytes.insert(bytes.end(), data, data + len);
  }
  void finish() override {}
  Bytes bytes;
  bool overflow = false;

 private:
  std::size_t limit_;
};

}  // namespace

std::optional<Bytes> decoded_stream(QPDFObjectHandle stream, std::size_t limit,
                                    qpdf_stream_decode_level_e level) {
  BoundedBuffer out(limit);
  try {
    if (!stream.isStream()) return std::nullopt;
    bool decoded = false;
    if (!stream.pipeStreamData(&out, &decoded, 0, level, true, false) || !decoded)
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (out.overflow) return std::nullopt;
  return std::move(out.bytes);
}

}  // namespace pades_core::engine
