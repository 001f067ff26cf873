#include "engine/pdf/xref_repair.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/pdf/cached_input_source.h"
#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"

namespace pades_core::engine {

namespace {

// A trailer or a cross-reference stream's dictionary is read up to this many bytes.
constexpr size_t kDictWindow = 16 * 1024;
// Far more sections than any file has updates: a longer chain is taken as contradicting the
// file (a rebuilt reading is then tried, and kept only when no worse). Bounds the reads that a
// hostile chain of tiny sections can cause.
constexpr size_t kMaxSections = 1000;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\0'; }

bool is_delimiter(char c) {
  return is_space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
}

std::string text_at(std::FILE* file, unsigned long long offset, size_t length) {
  std::string out(length, '\0');
  out.resize(
      read_at(file, offset, std::span(reinterpret_cast<unsigned char*>(out.data()), length)));
  return out;
}

// The digits at the start of `text` (after white space) as a number; absent when none.
std::optional<unsigned long long> leading_number(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && is_space(text[p])) ++p;
  unsigned long long value = 0;
  size_t digits = 0;
  for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && digits < 19;
       ++p, ++digits)
    value = value * 10 + static_cast<unsigned>(text[p] - '0');
  if (digits == 0) return std::nullopt;
  return value;
}

// Where the key `name` (a whole name, "/Prev" but not "/PrevX") starts in `dict`.
size_t find_key(std::string_view dict, std::string_view name) {
  for (size_t at = dict.find(name); at != std::string_view::npos; at = dict.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (end == dict.size() || is_delimiter(dict[end])) return at;
  }
  return std::string_view::npos;
}

// A /Prev entry and where its digits are. A value that is not a number is an impossible
// offset with no digits.
constexpr unsigned long long kBadPrev = ~0ULL;
struct PrevLink {
  unsigned long long value = kBadPrev;
  unsigned long long at = 0;  // offset of the digits (in the file, once placed)
  size_t length = 0;
};
std::optional<PrevLink> prev_of(std::string_view dict) {
  const size_t key = find_key(dict, "/Prev");
  if (key == std::string_view::npos) return std::nullopt;
  size_t p = key + 5;
  while (p < dict.size() && is_space(dict[p])) ++p;
  PrevLink link;
  link.at = p;
  unsigned long long value = 0;
  while (p + link.length < dict.size() && link.length < 19 &&
         std::isdigit(static_cast<unsigned char>(dict[p + link.length])))
    value = value * 10 + static_cast<unsigned>(dict[p + link.length++] - '0');
  if (link.length > 0) link.value = value;
  return link;
}

// "N G obj" at the start of `text`; the rest after "obj" is left in `text`.
bool skip_object_header(std::string_view& text) {
  for (int part = 0; part < 2; ++part) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits == text.size() || !is_space(text[digits])) return false;
    text.remove_prefix(digits);
  }
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  if (!text.starts_with("obj")) return false;
  text.remove_prefix(3);
  return true;
}

// Offset of the first `needle` at or after `from`, searched in chunks; absent when none.
std::optional<unsigned long long> find_forward(std::FILE* file, unsigned long long size,
                                               unsigned long long from, std::string_view needle) {
  // Small reads first: the needle is usually near (a trailer after a short table).
  size_t chunk_size = 4096;
  while (from < size) {
    const std::string chunk = text_at(file, from, chunk_size + needle.size());
    chunk_size = std::min<size_t>(chunk_size * 2, 1 << 20);
    const size_t at = chunk.find(needle);
    if (at != std::string::npos) return from + at;
    if (chunk.size() <= needle.size()) break;
    from += chunk.size() - needle.size() + 1;
  }
  return std::nullopt;
}

// The final startxref's offset; absent when the end of the file has none.
std::optional<unsigned long long> final_startxref(std::FILE* file, unsigned long long size) {
  constexpr size_t kTail = 4096;
  const unsigned long long start = size > kTail ? size - kTail : 0;
  const std::string tail = text_at(file, start, kTail);
  const size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return std::nullopt;
  return leading_number(std::string_view(tail).substr(at + 9));
}

// The /Prev of the section at `offset`, placed in the file: `chain_ok` false when no section
// is there.
std::optional<PrevLink> section_prev(std::FILE* file, unsigned long long size,
                                     unsigned long long offset, bool& chain_ok) {
  chain_ok = false;
  if (offset >= size) return std::nullopt;
  const std::string head = text_at(file, offset, kDictWindow);
  std::string_view text(head);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  if (text.starts_with("xref")) {
    const auto trailer = find_forward(file, size, offset, "trailer");
    if (!trailer) return std::nullopt;
    std::string dict = text_at(file, *trailer + 7, kDictWindow);
    dict.resize(std::min(dict.size(), dict.find("startxref")));
    chain_ok = true;
    auto link = prev_of(dict);
    if (link) link->at += *trailer + 7;
    return link;
  }
  if (!skip_object_header(text)) return std::nullopt;
  text = text.substr(0, text.find("stream"));
  const size_t type = find_key(text, "/Type");
  if (type == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(type + 5);
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  if (!value.starts_with("/XRef") || (value.size() > 5 && !is_delimiter(value[5])))
    return std::nullopt;
  chain_ok = true;
  auto link = prev_of(text);
  if (link) link->at += offset + static_cast<unsigned long long>(text.data() - head.data());
  return link;
}

// The chain from the final startxref: whether it contradicts the file, and every /Prev it
// followed, the last section's first.
struct ChainWalk {
  bool contradicts = false;
  std::vector<PrevLink> links;
  std::vector<unsigned long long> sections;  // where each section starts, the last one first
};

ChainWalk walk_chain(std::FILE* file, unsigned long long size) {
  ChainWalk walk;
  std::optional<unsigned long long> next = final_startxref(file, size);
  if (!next) {
    walk.contradicts = true;
    return walk;
  }
  std::set<unsigned long long> visited;
  while (next) {
    if (!visited.insert(*next).second || visited.size() > kMaxSections) {
      walk.contradicts = true;
      break;
    }
    bool chain_ok = false;
    const auto link = section_prev(file, size, *next, chain_ok);
    if (!chain_ok) {
      walk.contradicts = true;
      break;
    }
    walk.sections.push_back(*next);
    if (!link) break;
    walk.links.push_back(*link);
    next = link->value;
  }
  return walk;
}

// Counts the signed fields of the form once per signature dictionary, the way the signature
// reader walks it: fields of type /Sig (inherited) whose /V is a dictionary.
void count_signed(QPDFObjectHandle node, bool parent_is_sig, int depth, std::set<QPDFObjGen>& seen,
                  std::set<QPDFObjGen>& values, size_t& direct_values) {
  if (depth > 64 || !node.isDictionary()) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  QPDFObjectHandle type = node.getKey("/FT");
  const bool is_sig = type.isName() ? type.getName() == "/Sig" : parent_is_sig;
  QPDFObjectHandle value = node.getKey("/V");
  if (is_sig && value.isDictionary()) {
    if (value.isIndirect())
      values.insert(value.getObjGen());
    else
      ++direct_values;
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return;
  for (auto& kid : kids.getArrayAsVector())
    if (kid.isDictionary() && kid.hasKey("/T"))
      count_signed(kid, is_sig, depth + 1, seen, values, direct_values);
}

int pages_or_zero(QPDF& q) {
  try {
    return page_count_of(q);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

bool xref_chain_contradicts_file(std::FILE* file, unsigned long long size) {
  return walk_chain(file, size).contradicts;
}

std::optional<std::vector<unsigned long long>> xref_section_offsets(std::FILE* file,
                                                                    unsigned long long size) {
  ChainWalk walk = walk_chain(file, size);
  if (walk.contradicts) return std::nullopt;
  return std::move(walk.sections);
}

namespace {
constexpr std::string_view kByteRangeKey = "/ByteRange";
}  // namespace

void ByteRangeKeyCounter::feed(std::string_view chunk) {
  // A key is counted once the byte after it is known; one that reaches the end of the bytes so
  // far waits in the carry (the last key-length bytes) for the next chunk.
  const size_t n = kByteRangeKey.size();
  auto count_in = [&](std::string_view text, size_t starts_before) {
    for (size_t at = text.find(kByteRangeKey); at != std::string_view::npos && at < starts_before;
         at = text.find(kByteRangeKey, at + 1))
      if (at + n < text.size() && is_delimiter(text[at + n])) ++count_;
  };
  // Keys that start in the carry, then keys that start in the chunk.
  std::string joint = carry_;
  joint.append(chunk.substr(0, n));
  count_in(joint, carry_.size());
  count_in(chunk, chunk.size());
  if (chunk.size() >= n) {
    carry_.assign(chunk.substr(chunk.size() - n));
  } else {
    joint = carry_;
    joint.append(chunk);
    carry_ = joint.substr(joint.size() - std::min(joint.size(), n));
  }
}

size_t ByteRangeKeyCounter::finish() {
  if (carry_ == kByteRangeKey) ++count_;
  carry_.clear();
  return count_;
}

size_t byte_range_keys_in_file(std::FILE* file, unsigned long long size) {
  std::vector<unsigned char> buffer(kStreamChunk);
  ByteRangeKeyCounter counter;
  for (unsigned long long from = 0; from < size;) {
    const size_t got = read_at(file, from, buffer);
    if (got == 0) break;
    counter.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    from += got;
  }
  return counter.finish();
}

size_t signed_fields_in(QPDF& q) {
  try {
    QPDFObjectHandle root = q.getRoot();
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle();
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle();
    if (!fields.isArray()) return 0;
    std::set<QPDFObjGen> seen, values;
    size_t direct_values = 0;
    for (auto& field : fields.getArrayAsVector())
      count_signed(field, false, 0, seen, values, direct_values);
    return values.size() + direct_values;
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {

// How qpdf is shown the file: as it is; without its final startxref, so that qpdf rebuilds the
// cross-reference from `N G obj` headers and a `trailer`; or with one /Prev pointing at the
// file's header, so that qpdf reads the sections up to it and recovers the rest by scanning
// (for cross-reference streams, which have no `trailer` to rebuild from).
enum class View { AsIs, WithoutStartxref, ChainCut };

LenientReading open_leniently(const std::string& name, std::FILE* file, unsigned long long size,
                              const std::string& password, View view,
                              const PrevLink* cut = nullptr) {
  LenientReading reading;
  auto source = std::make_shared<CachedInputSource>(name, file, size);
  if (view == View::WithoutStartxref) source->hide_final_startxref();
  if (view == View::ChainCut) {
    std::string digits(cut->length, ' ');
    digits[0] = '1';  // inside "%PDF-": never a cross-reference section
    source->patch(static_cast<qpdf_offset_t>(cut->at), digits);
  }
  reading.source = source;
  reading.qpdf = std::make_unique<QPDF>();
  reading.qpdf->setSuppressWarnings(true);
  reading.qpdf->setAttemptRecovery(true);
  reading.qpdf->processInputSource(reading.source, password.empty() ? nullptr : password.c_str());
  reading.xref_rebuilt = view != View::AsIs;
  return reading;
}

// The /Prev to cut: the one that led nowhere, or else the last section's.
const PrevLink* link_to_cut(const ChainWalk& walk) {
  if (walk.links.empty()) return nullptr;
  const PrevLink& link = walk.contradicts ? walk.links.back() : walk.links.front();
  return link.length > 0 ? &link : nullptr;
}

// Every reading without the chain that qpdf manages, tried in order, handed to `take` until it
// returns true.
void for_each_repaired_reading(const std::string& name, std::FILE* file, unsigned long long size,
                               const std::string& password, const ChainWalk& walk,
                               const std::function<bool(LenientReading&)>& take) {
  const PrevLink* cut = link_to_cut(walk);
  for (const View view : {View::WithoutStartxref, View::ChainCut}) {
    if (view == View::ChainCut && !cut) continue;
    try {
      LenientReading reading = open_leniently(name, file, size, password, view, cut);
      if (take(reading)) return;
    } catch (const std::exception&) {
      // No trailer to rebuild from, or worse: the next way is tried.
    }
  }
}

}  // namespace

std::optional<LenientReading> better_rebuilt_reading(QPDF& chained, const std::string& name,
                                                     std::FILE* file, unsigned long long size,
                                                     const std::string& password,
                                                     std::optional<size_t> byte_range_keys) {
  const ChainWalk walk = walk_chain(file, size);
  const bool contradicts = walk.contradicts;
  const size_t chained_signed = signed_fields_in(chained);
  const int chained_pages = pages_or_zero(chained);
  const bool hides_signatures =
      (byte_range_keys ? *byte_range_keys : byte_range_keys_in_file(file, size)) > chained_signed;
  // A document without pages (or without a root) may be one whose chain skipped them.
  if (!contradicts && !hides_signatures && chained_pages > 0) return std::nullopt;
  std::optional<LenientReading> better;
  for_each_repaired_reading(name, file, size, password, walk, [&](LenientReading& reading) {
    const size_t signed_fields = signed_fields_in(*reading.qpdf);
    const int pages = pages_or_zero(*reading.qpdf);
    if (signed_fields > chained_signed ||
        (signed_fields == chained_signed &&
         (contradicts ? pages >= chained_pages : pages > chained_pages)))
      better = std::move(reading);
    return better.has_value();
  });
  return better;
}

LenientReading read_leniently(const std::string& name, std::FILE* file, unsigned long long size,
                              const std::string& password) {
  std::optional<LenientReading> chained;
  try {
    chained = open_leniently(name, file, size, password, View::AsIs);
  } catch (const std::exception&) {
    // qpdf cannot read along the chain at all: a reading without it that finds a document is
    // taken, else the failure stands.
    std::optional<LenientReading> repaired;
    for_each_repaired_reading(name, file, size, password, walk_chain(file, size),
                              [&](LenientReading& r) {
                                if (signed_fields_in(*r.qpdf) > 0 || pages_or_zero(*r.qpdf) > 0)
                                  repaired = std::move(r);
                                return repaired.has_value();
                              });
    if (repaired) return std::move(*repaired);
    throw;
  }
  if (auto rebuilt = better_rebuilt_reading(*chained->qpdf, name, file, size, password))
    return std::move(*rebuilt);
  return std::move(*chained);
}

}  // namespace pades_core::engine
