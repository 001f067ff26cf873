// A read-only view of the first bytes of another input: a signed revision of a PDF opened as
// a document of its own, without copying the file. It keeps its own position and seeks the
// shared input before every read, so the full document may use that input in between.
#pragma once

#include <qpdf/InputSource.hh>

#include <cstdint>
#include <memory>
#include <string>

namespace pades_core::engine {

class PrefixInputSource : public InputSource {
 public:
  PrefixInputSource(std::shared_ptr<InputSource> input, std::uint64_t length);

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char ch) override;

 private:
  std::shared_ptr<InputSource> input_;
  qpdf_offset_t length_;
  qpdf_offset_t position_ = 0;
  std::string name_;
};

}  // namespace pades_core::engine
