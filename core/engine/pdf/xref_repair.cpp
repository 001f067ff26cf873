#include "engine/pdf/xref_repair.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cctype>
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
constexpr size_t kDictWindow = 64 * 1024;
// Far more sections than any file has updates: a longer chain is taken as a loop.
constexpr size_t kMaxSections = 100000;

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

// The section's /Prev: absent when it has none; an impossible offset when it is not a number.
constexpr unsigned long long kBadPrev = ~0ULL;
std::optional<unsigned long long> prev_of(std::string_view dict) {
  const size_t at = find_key(dict, "/Prev");
  if (at == std::string_view::npos) return std::nullopt;
  const auto value = leading_number(dict.substr(at + 5));
  return value ? *value : kBadPrev;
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
  constexpr size_t kChunk = 1 << 20;
  while (from < size) {
    const std::string chunk = text_at(file, from, kChunk + needle.size());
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

// The /Prev of the section at `offset`: `chain_ok` false when no section is there.
std::optional<unsigned long long> section_prev(std::FILE* file, unsigned long long size,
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
    return prev_of(dict);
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
  return prev_of(text);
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
  std::optional<unsigned long long> next = final_startxref(file, size);
  if (!next) return true;
  std::set<unsigned long long> visited;
  while (next) {
    if (!visited.insert(*next).second || visited.size() > kMaxSections) return true;
    bool chain_ok = false;
    next = section_prev(file, size, *next, chain_ok);
    if (!chain_ok) return true;
  }
  return false;
}

size_t byte_range_keys_in_file(std::FILE* file, unsigned long long size) {
  constexpr std::string_view kKey = "/ByteRange";
  constexpr size_t kChunk = 1 << 20;
  std::vector<unsigned char> buffer(kChunk + kKey.size());
  size_t count = 0;
  unsigned long long from = 0;
  while (from < size) {
    const size_t got = read_at(file, from, buffer);
    const std::string_view text(reinterpret_cast<const char*>(buffer.data()), got);
    // A key that starts in the overlap at the end is counted with the next chunk.
    const size_t limit = got == buffer.size() ? got - kKey.size() + 1 : got;
    for (size_t at = text.find(kKey); at != std::string_view::npos && at < limit;
         at = text.find(kKey, at + 1))
      if (at + kKey.size() == text.size() || is_delimiter(text[at + kKey.size()])) ++count;
    if (got < buffer.size()) break;
    from += limit;
  }
  return count;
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

ChainVerdict judge_xref_chain(QPDF& q, std::FILE* file, unsigned long long size) {
  if (xref_chain_contradicts_file(file, size)) return ChainVerdict::Contradicts;
  if (byte_range_keys_in_file(file, size) > signed_fields_in(q))
    return ChainVerdict::HidesSignatures;
  return ChainVerdict::Sound;
}

namespace {

LenientReading open_leniently(const std::string& name, std::FILE* file, unsigned long long size,
                              bool rebuild) {
  LenientReading reading;
  auto source = std::make_shared<CachedInputSource>(name, file, size);
  if (rebuild) source->hide_final_startxref();
  reading.source = source;
  reading.qpdf = std::make_unique<QPDF>();
  reading.qpdf->setSuppressWarnings(true);
  reading.qpdf->setAttemptRecovery(true);
  reading.qpdf->processInputSource(reading.source);
  reading.xref_rebuilt = rebuild;
  return reading;
}

}  // namespace

std::optional<LenientReading> better_rebuilt_reading(QPDF& chained, const std::string& name,
                                                     std::FILE* file, unsigned long long size) {
  const ChainVerdict verdict = judge_xref_chain(chained, file, size);
  const int chained_pages = pages_or_zero(chained);
  // A document without pages (or without a root) may be one whose chain skipped them.
  if (verdict == ChainVerdict::Sound && chained_pages > 0) return std::nullopt;
  const size_t chained_signed = signed_fields_in(chained);
  try {
    LenientReading rebuilt = open_leniently(name, file, size, true);
    const size_t rebuilt_signed = signed_fields_in(*rebuilt.qpdf);
    const int rebuilt_pages = pages_or_zero(*rebuilt.qpdf);
    if (rebuilt_signed > chained_signed ||
        (rebuilt_signed == chained_signed &&
         (verdict == ChainVerdict::Contradicts ? rebuilt_pages >= chained_pages
                                               : rebuilt_pages > chained_pages)))
      return rebuilt;
  } catch (const std::exception&) {
    // No trailer to rebuild from (a file of cross-reference streams) or worse: the chain's
    // reading stays.
  }
  return std::nullopt;
}

LenientReading read_leniently(const std::string& name, std::FILE* file, unsigned long long size) {
  LenientReading chained = open_leniently(name, file, size, false);
  if (auto rebuilt = better_rebuilt_reading(*chained.qpdf, name, file, size))
    return std::move(*rebuilt);
  return chained;
}

}  // namespace pades_core::engine
