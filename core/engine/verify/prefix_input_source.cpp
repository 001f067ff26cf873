#include "engine/verify/prefix_input_source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace pades_core::engine {

PrefixInputSource::PrefixInputSource(std::shared_ptr<InputSource> input, std::uint64_t length)
    : input_(std::move(input)),
      length_(static_cast<qpdf_offset_t>(length)),
      name_(input_->getName() + " (signed revision)") {}

void PrefixInputSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t target = offset;
  if (whence == SEEK_CUR)
    target = position_ + offset;
  else if (whence == SEEK_END)
    target = length_ + offset;
  if (target < 0) throw std::runtime_error(name_ + ": seek before the start");
  position_ = std::min(target, length_);
}

size_t PrefixInputSource::read(char* buffer, size_t length) {
  last_offset = position_;
  if (position_ >= length_) return 0;
  const size_t want = static_cast<size_t>(
      std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), length_ - position_));
  input_->seek(position_, SEEK_SET);
  const size_t got = input_->read(buffer, want);
  position_ += static_cast<qpdf_offset_t>(got);
  return got;
}

void PrefixInputSource::unreadCh(char) {
  if (position_ > 0) --position_;
}

qpdf_offset_t PrefixInputSource::findAndSkipNextEOL() {
  std::array<char, 1024> buf;
  qpdf_offset_t eol = -1;
  while (true) {
    const qpdf_offset_t at = position_;
    const size_t got = read(buf.data(), buf.size());
    if (got == 0) {
      position_ = length_;
      return length_;
    }
    size_t i = 0;
    if (eol < 0) {
      while (i < got && buf[i] != '\n' && buf[i] != '\r') ++i;
      if (i == got) continue;
      eol = at + static_cast<qpdf_offset_t>(i);
    }
    while (i < got && (buf[i] == '\n' || buf[i] == '\r')) ++i;
    if (i < got) {
      position_ = at + static_cast<qpdf_offset_t>(i);
      return eol;
    }
  }
}

}  // namespace pades_core::engine
