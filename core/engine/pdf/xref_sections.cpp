#include "engine/pdf/xref_sections.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/pdf/cached_input_source.h"
#include "engine/pdf/xref_repair.h"

namespace pades_core::engine {

namespace {

constexpr int kMaxObject = 8388607;        // the PDF format's own limit of object numbers
constexpr size_t kMaxEntries = 16u << 20;  // entries over all sections
constexpr size_t kMaxSubsections = 1u << 20;
constexpr long long kMaxStreamData = 64LL << 20;  // raw bytes of one cross-reference stream

// Thrown inside this file when the sections are anything but plain: the reading is given up.
struct NotPlain {};
[[noreturn]] void not_plain() { throw NotPlain{}; }

// One entry as qpdf inserts it: type 0 free (f2 its generation), 1 at offset f1 with
// generation f2, 2 in object stream f1 at index f2.
struct Entry {
  int obj = 0;
  int type = 0;
  long long f1 = 0;
  long long f2 = 0;
};

// The entries resolved the way qpdf resolves them, sections met newest first: the first entry
// of an object number and generation wins, and a free entry met first hides every older entry
// of that object. An object with entries in use under two generations is left to qpdf.
class Resolver {
 public:
  explicit Resolver(unsigned long long file_size)
      : limit_(static_cast<int>(std::min<unsigned long long>(
            kMaxObject, std::max<unsigned long long>(file_size, 1u << 16)))) {}

  void add(const Entry& e) {
    if (++count_ > kMaxEntries || e.obj < 0 || e.obj > limit_) not_plain();
    if (e.obj == 0 && e.type != 0) not_plain();
    const long long key_gen = e.type == 2 ? 0 : e.f2;
    if (static_cast<size_t>(e.obj) >= state_.size())
      state_.resize(
          std::min<size_t>(static_cast<size_t>(limit_) + 1,
                           std::max<size_t>(static_cast<size_t>(e.obj) + 1, state_.size() * 2)));
    uint32_t& s = state_[static_cast<size_t>(e.obj)];
    const uint32_t registered = s & kGenMask;
    if (registered != 0 && registered - 1 == key_gen) return;  // a newer entry holds the key
    if (s & kDeleted) return;                                  // freed by a newer section
    if (e.type == 0) {
      s |= kDeleted;
      return;
    }
    if (registered != 0 || e.f1 < 0 || e.f2 < 0 || (e.type == 1 && e.f2 >= 65535)) not_plain();
    s = static_cast<uint32_t>(key_gen + 1);
    out_.highest_object = std::max(out_.highest_object, e.obj);
    if (e.type == 1)
      out_.at_offsets.emplace_back(static_cast<unsigned long long>(e.f1),
                                   QPDFObjGen(e.obj, static_cast<int>(e.f2)));
  }

  XrefSections finish() { return std::move(out_); }

 private:
  static constexpr uint32_t kDeleted = 0x80000000u;
  static constexpr uint32_t kGenMask = 0x7fffffffu;  // generation + 1 of the entry held
  int limit_;
  size_t count_ = 0;
  std::vector<uint32_t> state_;
  XrefSections out_;
};

size_t read_at(InputSource& source, qpdf_offset_t offset, char* buffer, size_t length) {
  source.seek(offset, SEEK_SET);
  return source.read(buffer, length);
}

// White space as qpdf's tokenizer sees it.
bool token_space(char c) { return c == '\0' || QUtil::is_space(c); }

bool delimiter(char c) {
  return token_space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

// Up to `max_digits` digits at `p`, moved past them; none or more fail.
long long digits(const char*& p, size_t max_digits, size_t exact = 0) {
  long long value = 0;
  size_t n = 0;
  for (; QUtil::is_digit(*p); ++p, ++n) {
    if (n == max_digits) not_plain();
    value = value * 10 + (*p - '0');
  }
  if (n == 0 || (exact != 0 && n != exact)) not_plain();
  return value;
}

// A table section at `offset` (which starts with "xref"): its entries, and its trailer parsed
// in `scratch`. Free entries come after the section's entries in use, as in qpdf.
QPDFObjectHandle read_table(const std::shared_ptr<InputSource>& source, QPDF& scratch,
                            qpdf_offset_t offset, Resolver& resolver) {
  char head[7] = {};
  read_at(*source, offset, head, 6);
  if (std::strncmp(head, "xref", 4) != 0 || !QUtil::is_space(head[4])) not_plain();
  int skip = 4;
  while (QUtil::is_space(head[skip])) ++skip;
  qpdf_offset_t pos = offset + skip;
  std::vector<Entry> freed;
  for (size_t subsections = 0;; ++subsections) {
    if (subsections == kMaxSubsections) not_plain();
    char line[51] = {};
    read_at(*source, pos, line, 50);
    const char* p = line;
    while (QUtil::is_space(*p)) ++p;
    const long long first = digits(p, 9);
    if (!QUtil::is_space(*p)) not_plain();
    while (QUtil::is_space(*p)) ++p;
    const long long count = digits(p, 9);
    while (QUtil::is_space(*p)) ++p;
    pos += p - line;
    if (first + count - 1 > INT_MAX || static_cast<size_t>(count) > kMaxEntries) not_plain();
    for (long long i = first; i < first + count; ++i) {
      // One line per entry, as qpdf reads it; an entry qpdf would warn about is not plain.
      char e[32] = {};
      const size_t got = read_at(*source, pos, e, 31);
      size_t eol = 0;
      while (eol < got && e[eol] != '\r' && e[eol] != '\n') ++eol;
      if (eol == got || eol > 30) not_plain();
      size_t next = eol;
      while (next < got && (e[next] == '\r' || e[next] == '\n')) ++next;
      if (next == got && got == 31) not_plain();
      e[eol] = '\0';
      const char* q = e;
      const long long f1 = digits(q, 10, 10);
      if (!QUtil::is_space(*q) || QUtil::is_space(q[1])) not_plain();
      ++q;
      const long long f2 = digits(q, 5, 5);
      if (!QUtil::is_space(*q) || QUtil::is_space(q[1])) not_plain();
      ++q;
      if (*q == 'n')
        resolver.add({static_cast<int>(i), 1, f1, f2});
      else if (*q == 'f')
        freed.push_back({static_cast<int>(i), 0, 0, f2});
      else
        not_plain();
      pos += static_cast<qpdf_offset_t>(next);
    }
    // "trailer" ends the section; anything else starts the next subsection.
    char t[32] = {};
    const size_t got = read_at(*source, pos, t, 31);
    size_t k = 0;
    while (k < got && token_space(t[k])) ++k;
    if (k + 8 > got) not_plain();
    if (t[k] == '%') not_plain();
    if (std::string_view(t + k, 7) == "trailer") {
      if (!delimiter(t[k + 7])) not_plain();
      pos += static_cast<qpdf_offset_t>(k + 7);
      break;
    }
  }
  source->seek(pos, SEEK_SET);
  QPDFTokenizer tokenizer;
  bool empty = false;
  QPDFObjectHandle trailer =
      QPDFObjectHandle::parse(source, "trailer", tokenizer, empty, nullptr, &scratch);
  if (empty || !trailer.isDictionary() || trailer.hasKey("/XRefStm")) not_plain();
  for (const Entry& e : freed) resolver.add(e);
  return trailer;
}

// The decoded data of a cross-reference stream, taken entry by entry without holding it all,
// the entries numbered along /Index the way qpdf numbers them. Never throws into qpdf's
// pipeline: a fault is kept and the data after it ignored.
class StreamEntries : public Pipeline {
 public:
  StreamEntries(const int (&widths)[3], std::vector<long long> ranges, size_t entries,
                Resolver& resolver)
      : Pipeline("cross-reference entries", nullptr),
        ranges_(std::move(ranges)),
        entries_(entries),
        resolver_(resolver) {
    std::copy(std::begin(widths), std::end(widths), widths_);
    entry_size_ = static_cast<size_t>(widths_[0] + widths_[1] + widths_[2]);
  }

  void write(unsigned char const* data, size_t len) override {
    try {
      while (len > 0 && !failed_) {
        if (filled_ == 0 && len >= entry_size_) {
          take(data);
          data += entry_size_;
          len -= entry_size_;
          continue;
        }
        const size_t n = std::min(len, entry_size_ - filled_);
        std::copy(data, data + n, partial_ + filled_);
        filled_ += n;
        data += n;
        len -= n;
        if (filled_ == entry_size_) {
          filled_ = 0;
          take(partial_);
        }
      }
    } catch (...) {
      failed_ = true;
    }
  }
  void finish() override {}

  // Exactly the entries /W and /Index announce, every one taken.
  bool complete() const { return !failed_ && filled_ == 0 && taken_ == entries_; }

 private:
  void take(const unsigned char* field) {
    if (taken_++ == entries_) not_plain();  // more data than announced
    unsigned long long fields[3] = {0, 0, 0};
    for (int j = 0; j < 3; ++j) {
      if (j == 0 && widths_[0] == 0) fields[0] = 1;
      for (int b = 0; b < widths_[j]; ++b) fields[j] = (fields[j] << 8) | *field++;
    }
    if (range_ + 1 >= ranges_.size()) not_plain();
    const long long obj = ranges_[range_] + in_range_;
    if (obj > INT_MAX) not_plain();
    if (++in_range_ >= ranges_[range_ + 1]) {
      range_ += 2;
      in_range_ = 0;
    }
    if (fields[0] > 2 || fields[1] > LLONG_MAX || fields[2] > INT_MAX) not_plain();
    if (fields[0] == 2 && fields[1] > INT_MAX) not_plain();
    resolver_.add({static_cast<int>(obj), static_cast<int>(fields[0]),
                   static_cast<long long>(fields[1]), static_cast<long long>(fields[2])});
  }

  int widths_[3] = {0, 0, 0};
  size_t entry_size_ = 0;
  std::vector<long long> ranges_;
  size_t entries_;
  Resolver& resolver_;
  unsigned char partial_[24] = {};
  size_t filled_ = 0;
  size_t taken_ = 0;
  size_t range_ = 0;
  long long in_range_ = 0;
  bool failed_ = false;
};

// "N G obj" at the start of `text`, moved past it and the white space after it.
bool skip_header(const char*& p) {
  for (int part = 0; part < 2; ++part) {
    while (token_space(*p)) ++p;
    const char* start = p;
    while (QUtil::is_digit(*p)) ++p;
    if (p == start || p - start > 10 || !token_space(*p)) return false;
  }
  while (token_space(*p)) ++p;
  if (std::strncmp(p, "obj", 3) != 0 || !delimiter(p[3])) return false;
  p += 3;
  while (token_space(*p)) ++p;
  return *p == '<';
}

// A cross-reference stream at `offset`: its entries, and its dictionary (parsed in `scratch`,
// which also decodes the data).
QPDFObjectHandle read_stream(const std::shared_ptr<InputSource>& source, QPDF& scratch,
                             qpdf_offset_t offset, unsigned long long size, Resolver& resolver) {
  char head[65] = {};
  read_at(*source, offset, head, 64);
  const char* p = head;
  if (!skip_header(p)) not_plain();
  source->seek(offset + (p - head), SEEK_SET);
  QPDFTokenizer tokenizer;
  bool empty = false;
  QPDFObjectHandle dict =
      QPDFObjectHandle::parse(source, "xref stream", tokenizer, empty, nullptr, &scratch);
  if (empty || !dict.isDictionary()) not_plain();
  auto type = dict.getKey("/Type");
  if (!type.isName() || type.getName() != "/XRef") not_plain();

  // "stream" and one line end (CR LF or LF), as qpdf takes it without a word.
  qpdf_offset_t pos = source->tell();
  char kw[24] = {};
  const size_t got = read_at(*source, pos, kw, 23);
  size_t k = 0;
  while (k < got && token_space(kw[k])) ++k;
  if (k + 8 > got || std::string_view(kw + k, 6) != "stream") not_plain();
  k += 6;
  if (kw[k] == '\r' && kw[k + 1] == '\n')
    k += 2;
  else if (kw[k] == '\n')
    k += 1;
  else
    not_plain();
  pos += static_cast<qpdf_offset_t>(k);
  auto length = dict.getKey("/Length");
  // Within the file (and bounded) before anything is allocated for it.
  if (!length.isInteger() || length.getIntValue() < 0 || length.getIntValue() > kMaxStreamData ||
      static_cast<unsigned long long>(pos + length.getIntValue()) > size)
    not_plain();
  std::string raw(static_cast<size_t>(length.getIntValue()), '\0');
  if (read_at(*source, pos, raw.data(), raw.size()) != raw.size()) not_plain();
  char end[32] = {};
  const size_t end_got = read_at(*source, pos + length.getIntValue(), end, 31);
  k = 0;
  while (k < end_got && token_space(end[k])) ++k;
  if (k + 9 > end_got || std::string_view(end + k, 9) != "endstream") not_plain();

  // The checks qpdf makes of /W, /Index and /Size.
  auto w = dict.getKey("/W");
  auto index = dict.getKey("/Index");
  if (!w.isArray() || w.getArrayNItems() < 3 || !dict.getKey("/Size").isInteger() ||
      !(index.isArray() || index.isNull()))
    not_plain();
  int widths[3];
  size_t entry_size = 0;
  for (int i = 0; i < 3; ++i) {
    auto item = w.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > 8) not_plain();
    widths[i] = static_cast<int>(item.getIntValue());
    entry_size += static_cast<size_t>(widths[i]);
  }
  if (entry_size == 0) not_plain();
  std::vector<long long> ranges;
  if (index.isArray()) {
    const int n = index.getArrayNItems();
    if (n < 2 || n % 2 != 0 || static_cast<size_t>(n) > 2 * kMaxSubsections) not_plain();
    for (int i = 0; i < n; ++i) {
      auto item = index.getArrayItem(i);
      if (!item.isInteger() || item.getIntValue() < 0 || item.getIntValue() > INT_MAX) not_plain();
      ranges.push_back(item.getIntValue());
    }
  } else {
    const long long declared = dict.getKey("/Size").getIntValue();
    if (declared < 0 || declared > INT_MAX) not_plain();
    ranges = {0, declared};
  }
  size_t entries = 0;
  for (size_t i = 1; i < ranges.size(); i += 2) {
    entries += static_cast<size_t>(ranges[i]);
    if (entries > kMaxEntries) not_plain();
  }

  // The data decoded by qpdf (Flate, predictors) and taken entry by entry as it comes.
  auto stream = QPDFObjectHandle::newStream(&scratch);
  stream.replaceDict(dict);
  stream.replaceStreamData(raw, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
  StreamEntries sink(widths, std::move(ranges), entries, resolver);
  bool attempted = false;
  if (!stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized) || !attempted ||
      !sink.complete())
    not_plain();
  return dict;
}

// Whether qpdf's trailer has every direct value of `mine` (parsed in the scratch document, where
// references lead nowhere). Nothing of qpdf's trailer is resolved.
bool same_trailer(QPDFObjectHandle mine, QPDFObjectHandle qpdfs) {
  if (!qpdfs.isDictionary()) return false;
  for (const std::string& key : mine.getKeys()) {
    QPDFObjectHandle value = mine.getKey(key);
    if (!value.isIndirect() && value.unparse() != qpdfs.getKey(key).unparse()) return false;
  }
  return mine.getKey("/Prev").unparse() == qpdfs.getKey("/Prev").unparse();
}

}  // namespace

std::optional<XrefSections> read_xref_sections(QPDF& q, const std::string& name, std::FILE* file,
                                               unsigned long long size) {
  if (q.numWarnings() != 0) return std::nullopt;
  const auto sections = xref_section_offsets(file, size);
  if (!sections || sections->empty() || sections->size() > 1000) return std::nullopt;
  try {
    // Trailers and stream dictionaries are parsed in a document of their own: references in
    // them stay there, and nothing of `q` changes.
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    auto source = std::make_shared<CachedInputSource>(name, file, size);
    Resolver resolver(size);
    for (size_t i = 0; i < sections->size(); ++i) {
      const auto at = static_cast<qpdf_offset_t>((*sections)[i]);
      char head[5] = {};
      read_at(*source, at, head, 4);
      QPDFObjectHandle trailer = std::string_view(head, 4) == "xref"
                                     ? read_table(source, scratch, at, resolver)
                                     : read_stream(source, scratch, at, size, resolver);
      // The chain must be the one qpdf followed: the newest trailer is qpdf's, and every
      // /Prev leads to the next section met.
      if (i == 0 && !same_trailer(trailer, q.getTrailer())) return std::nullopt;
      auto prev = trailer.getKey("/Prev");
      if (i + 1 < sections->size()) {
        if (!prev.isInteger() || prev.getIntValue() != static_cast<long long>((*sections)[i + 1]))
          return std::nullopt;
      } else if (!prev.isNull()) {
        return std::nullopt;
      }
    }
    if (scratch.numWarnings() != 0 || q.numWarnings() != 0) return std::nullopt;
    return resolver.finish();
  } catch (const NotPlain&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pades_core::engine
