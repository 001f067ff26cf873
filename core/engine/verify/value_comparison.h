// PDF values compared by what they are, not by how a writer spelled them: numbers by value
// (612.0 is 612), text strings by their text (PDFDocEncoding or UTF-16BE), streams by their
// decoded data (compressed again, or no longer), references by what they point at, across two
// documents (the signed revision and the current one). Bounded: a budget of steps for all
// comparisons of one judgement, a depth limit, each pair of objects followed once per
// comparison (cycles), and streams decoded only up to a size (a larger one that was written
// again counts as changed).
#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <stdexcept>
#include <utility>

namespace pades_core::engine {

// Thrown when the budget of steps is used up: the documents cannot be compared.
struct ComparisonOverBudget : std::runtime_error {
  ComparisonOverBudget() : std::runtime_error("value comparison over budget") {}
};

class ValueComparison {
 public:
  explicit ValueComparison(long long budget) : budget_(budget) {}

  // Whether `a` (of one document) and `b` (of the other) hold the same value. A reference to
  // the same object number at both ends is the same (that object, if rewritten, is judged on
  // its own); a reference re-pointed to another object compares what the two hold.
  bool equal(QPDFObjectHandle a, QPDFObjectHandle b);
  // The same for an object and its rewrite under the same number: their contents compared.
  bool same_contents(QPDFObjectHandle a, QPDFObjectHandle b);

 private:
  bool values(QPDFObjectHandle a, QPDFObjectHandle b, int depth);
  bool follow(QPDFObjectHandle a, QPDFObjectHandle b, int depth);
  bool streams(QPDFObjectHandle a, QPDFObjectHandle b, int depth);
  void step();

  long long budget_;
  std::set<std::pair<QPDFObjGen, QPDFObjGen>> followed_;  // within one comparison
};

}  // namespace pades_core::engine
