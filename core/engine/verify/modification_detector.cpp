#include "engine/verify/modification_detector.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace pades_core::engine {

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxExtensions = 1000;
// Streams larger than this are not read for comparison: a rewritten one counts as changed.
constexpr long long kMaxCompareStream = 64LL * 1024 * 1024;

bool is_name(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

bool same_entry(const QPDFXRefEntry& a, const QPDFXRefEntry& b) {
  if (a.getType() != b.getType()) return false;
  if (a.getType() == 1) return a.getOffset() == b.getOffset();
  if (a.getType() == 2)
    return a.getObjStreamNumber() == b.getObjStreamNumber() &&
           a.getObjStreamIndex() == b.getObjStreamIndex();
  return true;
}

bool same_stream_data(QPDFObjectHandle a, QPDFObjectHandle b) {
  for (QPDFObjectHandle s : {a, b}) {
    QPDFObjectHandle length = s.getDict().getKey("/Length");
    if (!length.isInteger() || length.getIntValue() < 0 || length.getIntValue() > kMaxCompareStream)
      return false;
  }
  // Raw bytes: nothing is decoded.
  auto x = a.getRawStreamData();
  auto y = b.getRawStreamData();
  return x->getSize() == y->getSize() &&
         std::equal(x->getBuffer(), x->getBuffer() + x->getSize(), y->getBuffer());
}

bool same_object(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isStream() != b.isStream()) return false;
  if (a.isStream())
    return a.getDict().unparseResolved() == b.getDict().unparseResolved() && same_stream_data(a, b);
  // The object's own text: references inside it stay references.
  return a.unparseResolved() == b.unparseResolved();
}

// Keys whose values differ between two dictionaries (a key present in one only counts).
std::vector<std::string> changed_keys(QPDFObjectHandle a, QPDFObjectHandle b) {
  std::set<std::string> keys;
  for (const auto& k : a.getKeys()) keys.insert(k);
  for (const auto& k : b.getKeys()) keys.insert(k);
  std::vector<std::string> out;
  for (const auto& k : keys)
    if (a.getKey(k).unparse() != b.getKey(k).unparse()) out.push_back(k);
  return out;
}

// The field type, inherited through /Parent.
std::string field_type(QPDFObjectHandle node) {
  for (int depth = 0; node.isDictionary() && depth < kMaxDepth; ++depth) {
    QPDFObjectHandle ft = node.getKey("/FT");
    if (ft.isName()) return ft.getName();
    node = node.getKey("/Parent");
  }
  return "";
}

QPDFObjectHandle field_value(QPDFObjectHandle node) {
  for (int depth = 0; node.isDictionary() && depth < kMaxDepth; ++depth) {
    if (node.hasKey("/V")) return node.getKey("/V");
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// The field's fully qualified name, from its /T and its parents'.
std::string qualified_name(QPDFObjectHandle node) {
  std::string name;
  for (int depth = 0; node.isDictionary() && depth < kMaxDepth; ++depth) {
    QPDFObjectHandle t = node.getKey("/T");
    if (t.isString()) name = name.empty() ? t.getUTF8Value() : t.getUTF8Value() + "." + name;
    node = node.getKey("/Parent");
  }
  return name;
}

bool is_doc_timestamp(QPDFObjectHandle value) {
  return value.isDictionary() && (is_name(value.getKey("/Type"), "/DocTimeStamp") ||
                                  is_name(value.getKey("/SubFilter"), "/ETSI.RFC3161"));
}

// A document information dictionary: text entries only (strings, names, numbers), nothing that
// points at another object, so no page or stream hides behind it.
bool is_plain_info(QPDFObjectHandle h) {
  if (!h.isDictionary() || h.isStream()) return false;
  for (const auto& key : h.getKeys()) {
    QPDFObjectHandle value = h.getKey(key);
    if (value.isIndirect() || !(value.isString() || value.isName() || value.isNumber() ||
                                value.isBool() || value.isNull()))
      return false;
  }
  return true;
}

// An XMP metadata stream (/Type /Metadata /Subtype /XML), which nothing renders.
bool is_xmp_stream(QPDFObjectHandle h) {
  return h.isStream() && is_name(h.getDict().getKey("/Type"), "/Metadata") &&
         is_name(h.getDict().getKey("/Subtype"), "/XML");
}

bool is_annotation(QPDFObjectHandle h) {
  return h.isDictionary() &&
         (is_name(h.getKey("/Type"), "/Annot") || h.getKey("/Subtype").isName());
}

class Judge {
 public:
  Judge(QPDF& before, QPDF& after, std::optional<int> docmdp, const std::vector<FieldLock>& locks)
      : before_(before), after_(after), p_(docmdp), locks_(locks) {
    walk_pages(before_.getRoot().getKey("/Pages"), 0);
    QPDFObjectHandle form = before_.getRoot().getKey("/AcroForm");
    if (form.isIndirect()) acroform_ = form.getObjGen();
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : form;
    if (fields.isIndirect()) fields_ = fields.getObjGen();
    // Validation data may be rewritten freely: the /DSS, its arrays and VRI.
    QPDFObjectHandle dss = before_.getRoot().getKey("/DSS");
    if (dss.isIndirect()) free_.insert(dss.getObjGen());
    if (dss.isDictionary())
      for (const auto& entry : dss.getKeys())
        if (dss.getKey(entry).isIndirect()) free_.insert(dss.getKey(entry).getObjGen());
    // The developer extensions: the dictionary, each entry, and the items of an entry that is
    // an array (several extensions of one prefix); never a stream.
    QPDFObjectHandle extensions = before_.getRoot().getKey("/Extensions");
    if (extensions.isIndirect()) extensions_.insert(extensions.getObjGen());
    if (extensions.isDictionary() && !extensions.isStream()) {
      for (const auto& entry : extensions.getKeys()) {
        QPDFObjectHandle value = extensions.getKey(entry);
        if (value.isIndirect()) extensions_.insert(value.getObjGen());
        if (!value.isArray()) continue;
        const int n = std::min(value.getArrayNItems(), kMaxExtensions);
        for (int i = 0; i < n; ++i)
          if (value.getArrayItem(i).isIndirect())
            extensions_.insert(value.getArrayItem(i).getObjGen());
      }
    }
    // The document information and the XMP metadata may be refreshed by whoever signs next.
    QPDFObjectHandle info = before_.getTrailer().getKey("/Info");
    if (info.isIndirect()) info_ = info.getObjGen();
    QPDFObjectHandle metadata = before_.getRoot().getKey("/Metadata");
    if (metadata.isIndirect()) metadata_ = metadata.getObjGen();
  }

  ModificationReport run() {
    ModificationReport report;
    if (before_.getRoot().getObjGen() != after_.getRoot().getObjGen())
      return {Modification::Disallowed, "zamijenjen je katalog dokumenta"};
    const auto then = before_.getXRefTable();
    const auto now = after_.getXRefTable();
    for (const auto& [og, entry] : then)
      if (!now.count(og))
        return {Modification::Disallowed, "uklonjen je objekat " + og.unparse(' ')};
    for (const auto& [og, entry] : now) {
      auto old_entry = then.find(og);
      if (old_entry != then.end() && same_entry(old_entry->second, entry)) continue;
      if (old_entry == then.end()) {
        // A new object: reachable only through changed objects, which are judged below.
        report.kind = Modification::Allowed;
        continue;
      }
      QPDFObjectHandle was = before_.getObjectByObjGen(og);
      QPDFObjectHandle is = after_.getObjectByObjGen(og);
      if (same_object(was, is)) continue;
      report.kind = Modification::Allowed;
      std::string why;
      if (!allowed(og, was, is, why))
        return {Modification::Disallowed, why + " (objekat " + og.unparse(' ') + ")"};
    }
    return report;
  }

 private:
  void walk_pages(QPDFObjectHandle node, int depth) {
    if (depth > kMaxDepth || !node.isDictionary()) return;
    if (node.isIndirect() && !visited_.insert(node.getObjGen()).second) return;
    QPDFObjectHandle annots = node.getKey("/Annots");
    if (annots.isIndirect()) annots_.insert(annots.getObjGen());
    QPDFObjectHandle contents = node.getKey("/Contents");
    if (contents.isIndirect()) contents_.insert(contents.getObjGen());
    if (contents.isArray())
      for (int i = 0; i < std::min(contents.getArrayNItems(), kMaxExtensions); ++i)
        if (contents.getArrayItem(i).isIndirect())
          contents_.insert(contents.getArrayItem(i).getObjGen());
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    const int n = kids.getArrayNItems();
    for (int i = 0; i < n; ++i) walk_pages(kids.getArrayItem(i), depth + 1);
  }

  bool allowed(QPDFObjGen og, QPDFObjectHandle was, QPDFObjectHandle is, std::string& why) {
    if (og == before_.getRoot().getObjGen()) return catalog(was, is, why);
    if (acroform_ && og == *acroform_) return acroform(was, is, why);
    if (fields_ && og == *fields_) return added_only(was, is, false, why);
    if (free_.count(og)) return true;
    // Extensions are declared with validation data too, so every level allows them.
    // Nothing of the pages, the form or the annotations passes as one.
    if (extensions_.count(og) && !was.isStream() && !is.isStream() && !visited_.count(og) &&
        !annots_.count(og) && !is_annotation(was) && field_type(was).empty())
      return true;
    if (p_ != 1 && info_ && og == *info_ && is_plain_info(was) && is_plain_info(is)) return true;
    if (p_ != 1 && metadata_ && og == *metadata_ && !contents_.count(og) && is_xmp_stream(was) &&
        is_xmp_stream(is))
      return true;
    if (annots_.count(og)) return annots(was, is, why);
    if (!was.isDictionary() || !is.isDictionary() || was.isStream() || is.isStream()) {
      why = contents_.count(og) ? "izmijenjen je sadržaj stranice" : "izmijenjen je dio dokumenta";
      return false;
    }
    if (is_name(was.getKey("/Type"), "/Pages")) {
      why = "izmijenjeno je stablo stranica";
      return false;
    }
    if (is_name(was.getKey("/Type"), "/Page")) {
      for (const auto& key : changed_keys(was, is)) {
        if (key != "/Annots") {
          why = "izmijenjena je stavka " + key + " stranice";
          return false;
        }
        if (!annots(was.getKey("/Annots"), is.getKey("/Annots"), why)) return false;
      }
      return true;
    }
    const std::string type = field_type(was);
    if (!type.empty() || was.hasKey("/Parent")) return field(was, is, type, why);
    if (is_annotation(was)) {
      if (p_ == 3) return true;
      why = "izmijenjena je napomena (anotacija) na stranici";
      return false;
    }
    why = "izmijenjen je dio dokumenta";
    return false;
  }

  bool catalog(QPDFObjectHandle was, QPDFObjectHandle is, std::string& why) {
    for (const auto& key : changed_keys(was, is)) {
      if (key == "/DSS" || key == "/Extensions") continue;
      // A new XMP stream in place of the old one (an approval signature's writer may do so).
      if (key == "/Metadata" && p_ != 1 && is_xmp_stream(is.getKey(key)) &&
          !contents_.count(is.getKey(key).getObjGen()))
        continue;
      if (key == "/AcroForm") {
        QPDFObjectHandle a = was.getKey(key);
        QPDFObjectHandle b = is.getKey(key);
        // A form moved to another object is judged as a whole, the old one against the new.
        if (!acroform(a.isDictionary() ? a : QPDFObjectHandle::newDictionary(), b, why))
          return false;
        continue;
      }
      why = "izmijenjena je stavka " + key + " kataloga dokumenta";
      return false;
    }
    return true;
  }

  bool acroform(QPDFObjectHandle was, QPDFObjectHandle is, std::string& why) {
    if (!is.isDictionary()) {
      why = "uklonjen je obrazac dokumenta";
      return false;
    }
    for (const auto& key : changed_keys(was, is)) {
      if (key == "/SigFlags" || key == "/DR" || key == "/DA") continue;
      if (key == "/Fields") {
        if (!added_only(was.getKey(key), is.getKey(key), false, why)) return false;
        continue;
      }
      why = "izmijenjena je stavka " + key + " obrasca";
      return false;
    }
    return true;
  }

  bool annots(QPDFObjectHandle was, QPDFObjectHandle is, std::string& why) {
    return added_only(was, is, true, why);
  }

  // Every old entry is kept; every new one is a signature field (or its widget), or, for
  // annotations under DocMDP level 3, any annotation.
  bool added_only(QPDFObjectHandle was, QPDFObjectHandle is, bool annotations, std::string& why) {
    if (!is.isArray()) {
      why = annotations ? "uklonjene su napomene sa stranice" : "uklonjena su polja obrasca";
      return false;
    }
    std::multiset<std::string> old_items;
    if (was.isArray())
      for (int i = 0; i < was.getArrayNItems(); ++i)
        old_items.insert(was.getArrayItem(i).unparse());
    const int n = is.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = is.getArrayItem(i);
      auto it = old_items.find(item.unparse());
      if (it != old_items.end()) {
        old_items.erase(it);
        continue;
      }
      if (annotations && p_ == 3 && is_annotation(item)) continue;
      if (!new_signature_field(item)) {
        if (field_type(item) == "/Sig")
          why =
              "dodat je novi potpis, a certifikacija dokumenta ne dozvoljava izmjene osim "
              "vremenskog žiga dokumenta";
        else
          why = annotations ? "dodata je napomena koja nije potpis"
                            : "dodato je polje obrasca koje nije polje potpisa";
        return false;
      }
    }
    if (!old_items.empty()) {
      why = annotations ? "uklonjene su napomene sa stranice" : "uklonjena su polja obrasca";
      return false;
    }
    return true;
  }

  bool new_signature_field(QPDFObjectHandle item) {
    if (field_type(item) != "/Sig") return false;
    // Under DocMDP level 1 only document time-stamps may be added.
    return p_ != 1 || is_doc_timestamp(field_value(item));
  }

  bool field(QPDFObjectHandle was, QPDFObjectHandle is, const std::string& type, std::string& why) {
    const bool signature = type == "/Sig";
    const bool was_empty = field_value(was).isNull();
    const std::string name = qualified_name(was);
    for (const FieldLock& lock : locks_)
      if (lock.locks(name)) {
        why = "izmijenjeno je zaključano polje „" + name + "“";
        return false;
      }
    for (const auto& key : changed_keys(was, is)) {
      const bool appearance = key == "/AP" || key == "/AS" || key == "/MK" || key == "/DA";
      if (signature && was_empty && (key == "/V" || appearance)) {
        // Filling an empty signature field; under level 1 only with a document time-stamp.
        if (key == "/V" && p_ == 1 && !is_doc_timestamp(is.getKey("/V"))) {
          why = "popunjeno je polje potpisa, a certifikacija dokumenta ne dozvoljava izmjene";
          return false;
        }
        continue;
      }
      if (!signature && (p_ == 2 || p_ == 3) && (key == "/V" || appearance)) continue;
      why = "izmijenjena je stavka " + key + " polja obrasca „" + name + "“";
      return false;
    }
    return true;
  }

  QPDF& before_;
  QPDF& after_;
  std::optional<int> p_;
  const std::vector<FieldLock>& locks_;
  std::optional<QPDFObjGen> acroform_;
  std::optional<QPDFObjGen> fields_;
  std::set<QPDFObjGen> free_;
  std::set<QPDFObjGen> extensions_;
  std::set<QPDFObjGen> contents_;  // the pages' content streams
  std::optional<QPDFObjGen> info_;
  std::optional<QPDFObjGen> metadata_;
  std::set<QPDFObjGen> visited_;
  std::set<QPDFObjGen> annots_;
};

}  // namespace

std::string modification_name(Modification modification) {
  switch (modification) {
    case Modification::None:
      return "none";
    case Modification::Allowed:
      return "allowed";
    case Modification::Disallowed:
      break;
  }
  return "disallowed";
}

bool FieldLock::locks(const std::string& name) const {
  const bool listed = std::find(fields.begin(), fields.end(), name) != fields.end();
  switch (action) {
    case Action::All:
      return true;
    case Action::Include:
      return listed;
    case Action::Exclude:
      break;
  }
  return !listed;
}

ModificationReport compare_revisions(QPDF& signed_revision, QPDF& current,
                                     std::optional<int> docmdp,
                                     const std::vector<FieldLock>& locks) {
  return Judge(signed_revision, current, docmdp, locks).run();
}

}  // namespace pades_core::engine
