#include "engine/verify/value_comparison.h"

#include <qpdf/QUtil.hh>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/verify/decoded_stream.h"

namespace pades_core::engine {

namespace {

constexpr int kMaxDepth = 64;
// Streams larger than this are not read for comparison: a rewritten one counts as changed.
constexpr long long kMaxCompareStream = 64LL * 1024 * 1024;
// The entries that say how a stream's data is encoded, not what it is.
const std::set<std::string> kEncodingKeys = {"/Length", "/Filter", "/DecodeParms", "/DL"};

bool bounded_length(QPDFObjectHandle stream) {
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  return length.isInteger() && length.getIntValue() >= 0 &&
         length.getIntValue() <= kMaxCompareStream;
}

// The text of a text string, when it decodes without loss: UTF-16BE after its byte order mark,
// UTF-8 after its own, or PDFDocEncoding, each only when the text encodes back to exactly the
// same bytes (so that no two different strings read as the same text).
std::optional<std::string> exact_text(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    std::string text = QUtil::utf16_to_utf8(bytes);
    if (QUtil::utf8_to_utf16(text) != bytes) return std::nullopt;
    return text;
  }
  if (QUtil::is_explicit_utf8(bytes)) {
    std::string text = bytes.substr(3);
    if (QUtil::utf16_to_utf8(QUtil::utf8_to_utf16(text)) != text) return std::nullopt;
    return text;
  }
  std::string text = QUtil::pdf_doc_to_utf8(bytes);
  std::string back;
  if (!QUtil::utf8_to_pdf_doc(text, back) || back != bytes) return std::nullopt;
  return text;
}

bool same_strings(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<std::string> x = exact_text(a);
  return x && x == exact_text(b);
}

}  // namespace

bool ValueComparison::equal(QPDFObjectHandle a, QPDFObjectHandle b) {
  followed_.clear();
  return follow(a, b, 0);
}

bool ValueComparison::same_contents(QPDFObjectHandle a, QPDFObjectHandle b) {
  followed_.clear();
  return values(a, b, 0);
}

void ValueComparison::step() {
  if (--budget_ < 0) throw ComparisonOverBudget{};
}

bool ValueComparison::follow(QPDFObjectHandle a, QPDFObjectHandle b, int depth) {
  step();
  if (depth > kMaxDepth) return false;
  if (a.isIndirect() && b.isIndirect()) {
    if (a.getObjGen() == b.getObjGen()) return true;
    // A pair met again (a cycle, or a shared object) is taken as equal here: wherever it
    // differs, the first meeting says so.
    if (!followed_.insert({a.getObjGen(), b.getObjGen()}).second) return true;
  }
  return values(a, b, depth);
}

bool ValueComparison::values(QPDFObjectHandle a, QPDFObjectHandle b, int depth) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  if (a.isNumber() || b.isNumber()) {
    if (!a.isNumber() || !b.isNumber()) return false;
    if (a.isInteger() && b.isInteger()) return a.getIntValue() == b.getIntValue();
    return a.getNumericValue() == b.getNumericValue();
  }
  if (a.isBool() || b.isBool())
    return a.isBool() && b.isBool() && a.getBoolValue() == b.getBoolValue();
  if (a.isName() || b.isName()) return a.isName() && b.isName() && a.getName() == b.getName();
  if (a.isString() || b.isString())
    return a.isString() && b.isString() && same_strings(a.getStringValue(), b.getStringValue());
  if (a.isArray() || b.isArray()) {
    if (!a.isArray() || !b.isArray()) return false;
    const int n = a.getArrayNItems();
    if (n != b.getArrayNItems()) return false;
    for (int i = 0; i < n; ++i)
      if (!follow(a.getArrayItem(i), b.getArrayItem(i), depth + 1)) return false;
    return true;
  }
  if (a.isStream() || b.isStream()) return a.isStream() && b.isStream() && streams(a, b, depth);
  if (a.isDictionary() && b.isDictionary()) {
    // Null-valued keys are absent keys; qpdf lists neither.
    const std::set<std::string> keys = a.getKeys();
    if (keys != b.getKeys()) return false;
    for (const std::string& key : keys)
      if (!follow(a.getKey(key), b.getKey(key), depth + 1)) return false;
    return true;
  }
  return false;  // operators, inline images and what cannot be read
}

bool ValueComparison::streams(QPDFObjectHandle a, QPDFObjectHandle b, int depth) {
  // The same entries, those of the encoding aside: a stream written again with another
  // compression holds the same data.
  QPDFObjectHandle x = a.getDict();
  QPDFObjectHandle y = b.getDict();
  std::set<std::string> keys = x.getKeys();
  for (const std::string& key : y.getKeys()) keys.insert(key);
  bool same_encoding = true;
  for (const std::string& key : keys) {
    const bool equal_entry = follow(x.getKey(key), y.getKey(key), depth + 1);
    if (kEncodingKeys.count(key))
      same_encoding = same_encoding && equal_entry;
    else if (!equal_entry)
      return false;
  }
  if (!bounded_length(a) || !bounded_length(b)) return false;
  if (same_encoding) {
    auto raw_a = a.getRawStreamData();
    auto raw_b = b.getRawStreamData();
    budget_ -= static_cast<long long>(raw_a->getSize() / 4096);
    step();
    if (raw_a->getSize() == raw_b->getSize() &&
        std::equal(raw_a->getBuffer(), raw_a->getBuffer() + raw_a->getSize(), raw_b->getBuffer()))
      return true;
  }
  // Decoded within the bound, with lossless filters only; what cannot be decoded so differs.
  const auto limit = static_cast<std::size_t>(kMaxCompareStream);
  const std::optional<Bytes> data_a = decoded_stream(a, limit, qpdf_dl_specialized);
  if (!data_a) return false;
  budget_ -= static_cast<long long>(data_a->size() / 4096);
  step();
  const std::optional<Bytes> data_b = decoded_stream(b, limit, qpdf_dl_specialized);
  if (!data_b) return false;
  budget_ -= static_cast<long long>(data_b->size() / 4096);
  step();
  return *data_a == *data_b;
}

}  // namespace pades_core::engine
