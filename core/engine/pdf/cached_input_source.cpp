/*
 * Serves qpdf's reads from four 64 KiB blocks, replacing the least recently used one on a miss.
 * Patches are kept apart from the file and laid over a block when it is loaded, so the file itself
 * is never changed. read() moves pos_ forward through the blocks, and the line-end search is built
 * on read(), seek() and unreadCh().
 */
#include "engine/pdf/cached_input_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/pdf/file_io.h"

namespace pades_core::engine {

CachedInputSource::CachedInputSource(std::string name, std::FILE* file, unsigned long long size)
    : name_(std::move(name)), file_(file), size_(static_cast<qpdf_offset_t>(size)) {}

// The returned reference holds only until the next call, which may load other data into the same
// block.
const CachedInputSource::Block& CachedInputSource::block(long long index) {
  for (Block& b : blocks_)
    if (b.index == index) {
      b.used = ++clock_;
      return b;
    }
  // Blocks never used have `used` at 0, so they are filled before a loaded one is evicted.
  Block& victim = *std::min_element(blocks_.begin(), blocks_.end(),
                                    [](const Block& a, const Block& b) { return a.used < b.used; });
  victim.data.resize(kBlock);
  victim.size = read_at(file_, static_cast<unsigned long long>(index) * kBlock,
                        std::span(reinterpret_cast<unsigned char*>(victim.data.data()), kBlock));
  victim.index = index;
  victim.used = ++clock_;
  const qpdf_offset_t begin = index * static_cast<qpdf_offset_t>(kBlock);
  // Applied in the order they were added, so a later patch of the same byte wins. Block 1 begins
  // at 65536; a patch at 65540 therefore changes its byte 4.
  for (const auto& [at, byte] : patches_)
    if (at >= begin && at < begin + static_cast<qpdf_offset_t>(victim.size))
      victim.data[static_cast<size_t>(at - begin)] = byte;
  return victim;
}

void CachedInputSource::hide_final_startxref() {
  // qpdf searches the last 1054 bytes; a wider window costs nothing and an older revision's
  // keyword just before it must not be found either.
  constexpr std::string_view kKeyword = "startxref";
  std::vector<unsigned char> tail(4096);
  // For a file of 10000 bytes the window starts at 5904; a file of at most 4096 bytes is searched
  // whole.
  const qpdf_offset_t start = size_ > static_cast<qpdf_offset_t>(tail.size())
                                  ? size_ - static_cast<qpdf_offset_t>(tail.size())
                                  : 0;
  tail.resize(read_at(file_, static_cast<unsigned long long>(start), tail));
  const std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
  for (size_t at = text.find(kKeyword); at != std::string_view::npos;
       at = text.find(kKeyword, at + 1))
    patch(start + static_cast<qpdf_offset_t>(at), "S");
}

void CachedInputSource::patch(qpdf_offset_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    patches_.emplace_back(offset + static_cast<qpdf_offset_t>(i), bytes[i]);
  // Blocks already loaded hold bytes without this patch, so they are all marked empty and read
  // again.
  for (Block& b : blocks_) b.index = -1;
}

void CachedInputSource::seek(qpdf_offset_t offset, int whence) {
  qpdf_offset_t target = offset;
  if (whence == SEEK_CUR)
    target = pos_ + offset;
  else if (whence == SEEK_END)
    target = size_ + offset;
  // A position past the end is accepted; read() then returns 0 there.
  if (target < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
  pos_ = target;
}

size_t CachedInputSource::read(char* buffer, size_t length) {
  // This member of qpdf's InputSource records where the latest read began, even if it yields
  // nothing.
  last_offset = pos_;
  size_t done = 0;
  while (done < length && pos_ < size_) {
    const long long index = pos_ / static_cast<qpdf_offset_t>(kBlock);
    const Block& b = block(index);
    const size_t within = static_cast<size_t>(pos_ - index * static_cast<qpdf_offset_t>(kBlock));
    // The file gave fewer bytes than size_ promised. Without this stop, b.size - within could wrap
    // around or the loop could spin without progress.
    if (within >= b.size) break;
    const size_t n = std::min(length - done, b.size - within);
    std::memcpy(buffer + done, b.data.data() + within, n);
    done += n;
    pos_ += static_cast<qpdf_offset_t>(n);
  }
  return done;
}

void CachedInputSource::unreadCh(char) {
  if (pos_ > 0) --pos_;
}

qpdf_offset_t CachedInputSource::findAndSkipNextEOL() {
  char buf[4096];
  for (;;) {
    const qpdf_offset_t start = tell();
    const size_t len = read(buf, sizeof buf);
    if (len == 0) return tell();
    const char* cr = static_cast<const char*>(std::memchr(buf, '\r', len));
    const char* lf = static_cast<const char*>(std::memchr(buf, '\n', len));
    const char* eol = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
    if (!eol) continue;
    const qpdf_offset_t result = start + (eol - buf);
    // The chunk was read beyond the line end, so the position is set back to just after it and the
    // rest of the CR/LF run is skipped. For "ab\r\n\ncd" read from 0, the result is 2 and the
    // position ends at 5.
    seek(result + 1, SEEK_SET);
    char ch;
    while (read(&ch, 1) == 1) {
      if (ch != '\r' && ch != '\n') {
        unreadCh(ch);
        break;
      }
    }
    return result;
  }
}

}  // namespace pades_core::engine
