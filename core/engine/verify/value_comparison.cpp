#include "engine/verify/value_comparison.h"

#include <algorithm>

namespace pades_core::engine {

namespace {

constexpr int kMaxDepth = 64;
// Streams larger than this are not read for comparison: a rewritten one counts as changed.
constexpr long long kMaxCompareStream = 64LL * 1024 * 1024;

bool bounded_length(QPDFObjectHandle stream) {
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  return length.isInteger() && length.getIntValue() >= 0 &&
         length.getIntValue() <= kMaxCompareStream;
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
    return a.isString() && b.isString() && a.getStringValue() == b.getStringValue();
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
  if (!values(a.getDict(), b.getDict(), depth)) return false;
  if (!bounded_length(a) || !bounded_length(b)) return false;
  // Raw bytes: nothing is decoded.
  auto x = a.getRawStreamData();
  auto y = b.getRawStreamData();
  budget_ -= static_cast<long long>(x->getSize() / 4096);
  step();
  return x->getSize() == y->getSize() &&
         std::equal(x->getBuffer(), x->getBuffer() + x->getSize(), y->getBuffer());
}

}  // namespace pades_core::engine
