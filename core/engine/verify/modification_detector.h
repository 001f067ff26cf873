// What changed in a PDF after a revision was signed: every object that a later revision
// defines anew is compared with the signed revision by value (references followed) and judged
// by what a signature allows: what its certification level permits, and for an approval
// signature without one what level 2 permits (form filling, further signatures, validation
// data, document time-stamps, refreshed metadata, the logical structure extended).
#pragma once

#include <optional>
#include <string>
#include <vector>

class InputSource;
class QPDF;

namespace pades_core::engine {

enum class Modification { None, Allowed, Disallowed };

// "none", "allowed", "disallowed".
std::string modification_name(Modification modification);

struct ModificationReport {
  Modification kind = Modification::None;
  std::string detail;  // the first disallowed change, in Montenegrin words ("" otherwise)
};

// A FieldMDP lock of a signature: the fields that may no longer change after it.
struct FieldLock {
  enum class Action { All, Include, Exclude };
  Action action = Action::All;
  std::vector<std::string> fields;  // fully qualified names
  bool locks(const std::string& name) const;
};

// Compares `signed_revision` (the file up to the end of the signed bytes, opened on its own)
// with `current` (the whole file). `docmdp` is the P of a certification signature that
// governs these changes (1, 2 or 3), absent when none does; `locks` are the FieldMDP locks
// of the signatures in the signed revision. The report names the change that matters most: a
// locked field's, then the pages', then comments', then the rest. Throws when either document
// cannot be walked or compared within its budget; the caller treats that as a disallowed change.
// `signed_bytes`, the signed revision's bytes (read from its start), spare the walk of every page
// for changes to objects that nothing in the revision names; without them the pages are walked.
ModificationReport compare_revisions(QPDF& signed_revision, QPDF& current,
                                     std::optional<int> docmdp,
                                     const std::vector<FieldLock>& locks = {},
                                     InputSource* signed_bytes = nullptr);

}  // namespace pades_core::engine
