// Which object numbers a signed revision may name. A reference spells its object's number in
// digits followed by its generation ("12 0 R"), in the revision's bytes or in the decoded data
// of one of its object streams; so a number that no such run of digits there spells is named by
// no object of the revision, and the modification judge knows, without walking every page, that
// a changed or new object under it is no page's content, resource or annotation. Text and
// binary data spell numbers too: a number spelled is only possibly named.
#pragma once

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstdint>
#include <map>
#include <vector>

namespace pades_core::engine {

class NamedNumbers {
 public:
  // Reads all of `signed_bytes` (the revision's bytes) and decodes every object stream that
  // `table` (the revision's cross-reference table, read by `revision`) puts objects in, at most
  // `max_decoded` bytes of them in all. Numbers above `highest` are not kept. Throws when a
  // stream cannot be decoded or the limit is reached: the caller then walks the pages.
  NamedNumbers(QPDF& revision, const std::map<QPDFObjGen, QPDFXRefEntry>& table,
               InputSource& signed_bytes, int highest, std::uint64_t max_decoded);

  // False only when nothing in the revision spells `number`.
  bool may_name(int number) const;

 private:
  std::vector<bool> spelled_;
};

}  // namespace pades_core::engine
