// qpdf's view of the input file: positioned reads served from a few cached 64 KiB blocks, so
// the many small reads of parsing cost no system call each (qpdf's own file source seeks the
// stdio stream before every read).
#pragma once

#include <qpdf/InputSource.hh>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pades_core::engine {

class CachedInputSource : public InputSource {
 public:
  // `file` stays owned by the caller and must outlive this source.
  CachedInputSource(std::string name, std::FILE* file, unsigned long long size);

  // Hides every `startxref` keyword near the end of the file, where qpdf looks for the last
  // one: with recovery on, qpdf then rebuilds the cross-reference by scanning the file instead
  // of following the chain of sections. Only the keyword's first letter is changed, so every
  // token keeps its place. Call before qpdf reads through this source.
  void hide_final_startxref();
  // Serves `bytes` instead of the file's own at `offset` (a value qpdf must read otherwise).
  // Call before qpdf reads through this source.
  void patch(qpdf_offset_t offset, const std::string& bytes);

  qpdf_offset_t findAndSkipNextEOL() override;
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { pos_ = 0; }
  size_t read(char* buffer, size_t length) override;
  void unreadCh(char ch) override;

 private:
  static constexpr size_t kBlock = 64 * 1024;
  struct Block {
    long long index = -1;
    size_t size = 0;
    unsigned long long used = 0;
    std::vector<char> data;
  };
  const Block& block(long long index);

  std::string name_;
  std::FILE* file_;
  qpdf_offset_t size_;
  qpdf_offset_t pos_ = 0;
  std::array<Block, 4> blocks_;
  std::vector<std::pair<qpdf_offset_t, char>> patches_;  // bytes served instead of the file's
  unsigned long long clock_ = 0;
};

}  // namespace pades_core::engine
