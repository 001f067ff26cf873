#include "engine/verify/modification_detector.h"

#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/verify/named_numbers.h"
#include "engine/verify/value_comparison.h"

namespace pades_core::engine {

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxExtensions = 1000;
constexpr int kMaxXObjectDepth = 8;
// Nodes of the page, field and structure trees walked to learn what each object is.
constexpr int kMaxNodes = 1'000'000;
// Steps of value comparison for one judgement (every re-pointed reference followed).
constexpr long long kComparisonBudget = 20'000'000;
// Decoded bytes of the signed revision's object streams read for the numbers they spell: a
// multiple of the revision's size, and at least a floor.
constexpr std::uint64_t kDecodedFactor = 16;
constexpr std::uint64_t kMinDecoded = std::uint64_t{64} << 20;

// Annotation flags that only lock a widget (Locked, LockedContents): a signer sets them on the
// widget of the field it signs.
constexpr long long kLockFlags = 128 | 512;
constexpr long long kReadOnly = 1;

// What a judge needs of an object's role to allow its change: an empty signature field's
// widget, a form field's, an annotation's; the rest never.
constexpr int kNeedsSigning = 0;
constexpr int kNeedsFormFilling = 2;
constexpr int kNeedsAnnotations = 3;
constexpr int kNever = 4;

// Findings are ranked: the change that matters most is named first.
enum Rank { kLockedField = 0, kPages = 1, kComments = 2, kOther = 3 };

struct Finding {
  Rank rank = kOther;
  std::string text;
};

bool is_name(QPDFObjectHandle h, const char* name) { return h.isName() && h.getName() == name; }

bool same_entry(const QPDFXRefEntry& a, const QPDFXRefEntry& b) {
  if (a.getType() != b.getType()) return false;
  if (a.getType() == 1) return a.getOffset() == b.getOffset();
  if (a.getType() == 2)
    return a.getObjStreamNumber() == b.getObjStreamNumber() &&
           a.getObjStreamIndex() == b.getObjStreamIndex();
  return true;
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

// A value that nothing renders and that points at nothing: text, a name, a number.
bool is_plain(QPDFObjectHandle h) {
  return !h.isIndirect() &&
         (h.isString() || h.isName() || h.isNumber() || h.isBool() || h.isNull());
}

// A document information dictionary: text entries only, so no page or stream hides behind it.
bool is_plain_info(QPDFObjectHandle h) {
  if (!h.isDictionary() || h.isStream()) return false;
  for (const auto& key : h.getKeys())
    if (!is_plain(h.getKey(key))) return false;
  return true;
}

// An XMP metadata stream (/Type /Metadata /Subtype /XML), which nothing renders.
bool is_xmp_stream(QPDFObjectHandle h) {
  return h.isStream() && is_name(h.getDict().getKey("/Type"), "/Metadata") &&
         is_name(h.getDict().getKey("/Subtype"), "/XML");
}

bool is_annotation(QPDFObjectHandle h) {
  return h.isDictionary() && !h.isStream() &&
         (is_name(h.getKey("/Type"), "/Annot") || h.getKey("/Subtype").isName());
}

// A structure element of the tagged document's logical structure (accessibility only).
bool is_struct_element(QPDFObjectHandle h) {
  if (!h.isDictionary() || h.isStream()) return false;
  if (h.hasKey("/Type")) return is_name(h.getKey("/Type"), "/StructElem");
  return h.getKey("/S").isName() && h.getKey("/P").isIndirect();
}

// A dictionary of an annotation's appearance states (/On, /Off): streams only.
bool is_appearance_states(QPDFObjectHandle h) {
  if (!h.isDictionary() || h.isStream()) return false;
  const std::set<std::string> keys = h.getKeys();
  int checked = 0;
  for (const auto& key : keys)
    if (++checked > kMaxExtensions || !h.getKey(key).isStream()) return false;
  return !keys.empty();
}

long long flags(QPDFObjectHandle h) { return h.isInteger() ? h.getIntValue() : 0; }

// The entries a PDF reader acts on, per dictionary; an entry outside them whose value is plain
// (a writer's private mark, such as a library's version in the page tree) changes nothing.
constexpr const char* kCatalogKeys =
    " /Type /Version /Extensions /Pages /PageLabels /Names /Dests /ViewerPreferences /PageLayout"
    " /PageMode /Outlines /Threads /OpenAction /AA /URI /AcroForm /Metadata /StructTreeRoot"
    " /MarkInfo /Lang /SpiderInfo /OutputIntents /PieceInfo /OCProperties /Perms /Legal"
    " /Requirements /Collection /NeedsRendering /DSS /AF /DPartRoot ";
constexpr const char* kPagesKeys =
    " /Type /Parent /Kids /Count /Resources /MediaBox /CropBox /Rotate ";
constexpr const char* kPageKeys =
    " /Type /Parent /LastModified /Resources /MediaBox /CropBox /BleedBox /TrimBox /ArtBox"
    " /BoxColorInfo /Contents /Rotate /Group /Thumb /B /Dur /Trans /Annots /AA /Metadata"
    " /PieceInfo /StructParents /ID /PZ /SeparationInfo /Tabs /TemplateInstantiated /PresSteps"
    " /UserUnit /VP /AF /OutputIntents /DPart ";

bool is_known(const char* keys, const std::string& key) {
  return std::string(keys).find(" " + key + " ") != std::string::npos;
}

std::string page_words(int page) { return page > 0 ? " " + std::to_string(page) : std::string(); }

// A page's number, asked for only when a finding names it (it may take the walk of the pages).
using PageNumber = std::function<int()>;
const PageNumber kNoPage = [] { return 0; };

class Judge {
 public:
  Judge(QPDF& before, QPDF& after, std::optional<int> docmdp, const std::vector<FieldLock>& locks,
        InputSource* signed_bytes)
      : before_(before),
        after_(after),
        // An approval signature without a certification permits what certification level 2
        // does: filling the form, further signatures, validation data, refreshed metadata.
        level_(docmdp.value_or(2)),
        locks_(locks),
        compare_(kComparisonBudget),
        then_(before.getXRefTable()),
        signed_bytes_(signed_bytes) {
    QPDFObjectHandle root = before_.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (form.isIndirect()) acroform_ = form.getObjGen();
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : form;
    if (fields.isIndirect()) fields_ = fields.getObjGen();
    // Default resources: a form filler adds the fonts of the values it writes.
    QPDFObjectHandle dr = form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull();
    if (dr.isIndirect()) resources_.insert(dr.getObjGen());
    if (dr.isDictionary() && !dr.isStream())
      for (const auto& entry : dr.getKeys())
        if (dr.getKey(entry).isIndirect()) resources_.insert(dr.getKey(entry).getObjGen());
    // Validation data may be rewritten freely: the /DSS, its arrays and VRI.
    QPDFObjectHandle dss = root.getKey("/DSS");
    if (dss.isIndirect()) free_.insert(dss.getObjGen());
    if (dss.isDictionary())
      for (const auto& entry : dss.getKeys())
        if (dss.getKey(entry).isIndirect()) free_.insert(dss.getKey(entry).getObjGen());
    // The developer extensions: the dictionary, each entry, and the items of an entry that is
    // an array (several extensions of one prefix); never a stream.
    QPDFObjectHandle extensions = root.getKey("/Extensions");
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
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (metadata.isIndirect()) metadata_ = metadata.getObjGen();
    // The logical structure, which a later signer extends with its widget: the root and the
    // nodes of its parent tree.
    QPDFObjectHandle structure = root.getKey("/StructTreeRoot");
    if (structure.isIndirect()) structure_.insert(structure.getObjGen());
    if (structure.isDictionary()) walk_number_tree(structure.getKey("/ParentTree"), 0);
  }

  ModificationReport run() {
    ModificationReport report;
    const auto now = after_.getXRefTable();
    highest_ = std::max(then_.empty() ? 0 : then_.rbegin()->first.getObj(),
                        now.empty() ? 0 : now.rbegin()->first.getObj());
    QPDFObjectHandle root = before_.getRoot();
    QPDFObjectHandle new_root = after_.getRoot();
    // A catalog written anew under another number is the catalog still, compared by value.
    if (root.getObjGen() != new_root.getObjGen()) {
      report.kind = Modification::Allowed;
      catalog(root, new_root);
    }
    // Both tables side by side in the order of their objects: what the signed revision held
    // and the current document does not, and what the current document defines anew.
    std::vector<std::pair<QPDFObjGen, bool>> defined;  // the object, and whether it was held
    auto old_entry = then_.begin();
    for (const auto& [og, entry] : now) {
      for (; old_entry != then_.end() && old_entry->first < og; ++old_entry)
        add(kOther, "uklonjen je objekat " + old_entry->first.unparse(' '));
      const bool held = old_entry != then_.end() && old_entry->first == og;
      if (!held || !same_entry(old_entry->second, entry)) defined.emplace_back(og, held);
      if (held) ++old_entry;
    }
    for (; old_entry != then_.end(); ++old_entry)
      add(kOther, "uklonjen je objekat " + old_entry->first.unparse(' '));
    for (const auto& [og, held] : defined) {
      if (!held) {
        // A new object: reachable only through changed objects, which are judged below, or
        // from a page that named it before it existed.
        report.kind = Modification::Allowed;
        if (placed(missing_, og))
          add(kPages, "izmijenjen je sadržaj stranice" + page_words(page_of(missing_, og)) +
                          " (objekat " + og.unparse(' ') + ")");
        continue;
      }
      QPDFObjectHandle was = before_.getObjectByObjGen(og);
      QPDFObjectHandle is = after_.getObjectByObjGen(og);
      if (compare_.same_contents(was, is)) continue;
      report.kind = Modification::Allowed;
      const size_t found = findings_.size();
      judge(og, was, is);
      for (size_t i = found; i < findings_.size(); ++i)
        findings_[i].text += " (objekat " + og.unparse(' ') + ")";
    }
    if (findings_.empty()) return report;
    const Finding& first =
        *std::min_element(findings_.begin(), findings_.end(),
                          [](const Finding& a, const Finding& b) { return a.rank < b.rank; });
    return {Modification::Disallowed, first.text};
  }

 private:
  void add(Rank rank, std::string text) { findings_.push_back({rank, std::move(text)}); }

  bool bounded() { return ++nodes_ <= kMaxNodes; }

  // The signed revision's pages, walked on the first question only they answer: most changes
  // (a later signature's) are judged without them.
  void walk() {
    if (walked_) return;
    walked_ = true;
    int page = 0;
    walk_pages(before_.getRoot().getKey("/Pages"), 0, page);
  }

  // Whether anything in the signed revision may name object number `number`; without the
  // revision's bytes, anything may.
  bool may_be_named(int number) {
    if (!signed_bytes_ || names_failed_) return true;
    if (!names_) {
      try {
        // Decoding the object streams is bounded like the reading of the file.
        signed_bytes_->seek(0, SEEK_END);
        const auto size =
            static_cast<std::uint64_t>(std::max<qpdf_offset_t>(0, signed_bytes_->tell()));
        names_.emplace(before_, then_, *signed_bytes_, highest_,
                       std::max<std::uint64_t>(kMinDecoded, size * kDecodedFactor));
      } catch (const std::exception&) {
        names_failed_ = true;
        return true;
      }
    }
    return names_->may_name(number);
  }

  // Whether the signed revision's pages hold `og` in the role `places` records. An object
  // whose number nothing there spells holds none, and the pages are not walked for it.
  bool placed(const std::map<QPDFObjGen, int>& places, QPDFObjGen og) {
    if (!may_be_named(og.getObj())) return false;
    walk();
    return places.count(og) != 0;
  }

  void walk_pages(QPDFObjectHandle node, int depth, int& page) {
    if (depth > kMaxDepth || !node.isDictionary() || !bounded()) return;
    if (node.isIndirect() && !page_tree_.insert(node.getObjGen()).second) return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      const int n = kids.getArrayNItems();
      for (int i = 0; i < n; ++i) walk_pages(kids.getArrayItem(i), depth + 1, page);
      return;
    }
    ++page;
    if (node.isIndirect()) page_number_[node.getObjGen()] = page;
    QPDFObjectHandle contents = node.getKey("/Contents");
    if (contents.isIndirect()) shows(contents, page);
    if (contents.isArray())
      for (int i = 0; i < std::min(contents.getArrayNItems(), kMaxExtensions); ++i)
        if (contents.getArrayItem(i).isIndirect()) shows(contents.getArrayItem(i), page);
    page_xobjects(node.getKey("/Resources"), page, 0);
    QPDFObjectHandle annots = node.getKey("/Annots");
    if (annots.isIndirect()) annots_[annots.getObjGen()] = page;
    if (!annots.isArray()) return;
    const int n = std::min(annots.getArrayNItems(), kMaxNodes);
    // The annotations are known by their numbers here, without reading them: a document may
    // have tens of thousands (links), and only a changed one is read.
    for (int i = 0; i < n && bounded(); ++i) {
      QPDFObjectHandle annot = annots.getArrayItem(i);
      if (!annot.isIndirect()) continue;
      annot_page_[annot.getObjGen()] = page;
      if (!then_.count(annot.getObjGen())) missing_[annot.getObjGen()] = page;
    }
  }

  // A content stream of the page, or the place of one that the signed revision names but
  // does not hold: an object a later update puts there changes the page.
  void shows(QPDFObjectHandle stream, int page) {
    if (then_.count(stream.getObjGen()))
      contents_[stream.getObjGen()] = page;
    else
      missing_[stream.getObjGen()] = page;
  }

  // The page's XObjects and theirs: part of its content, never an appearance to rewrite.
  void page_xobjects(QPDFObjectHandle resources, int page, int depth) {
    if (depth > kMaxXObjectDepth || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary() || xobjects.isStream()) return;
    // Every entry, those whose object is missing too (the keys qpdf lists leave them out).
    for (auto& [name, xobject] : xobjects.getDictAsMap()) {
      if (!xobject.isIndirect() || !bounded()) continue;
      if (!then_.count(xobject.getObjGen())) {
        missing_[xobject.getObjGen()] = page;
        continue;
      }
      if (!xobjects_.emplace(xobject.getObjGen(), page).second || !xobject.isStream()) continue;
      page_xobjects(xobject.getDict().getKey("/Resources"), page, depth + 1);
    }
  }

  // The appearance streams of every annotation of the signed revision, read once a changed
  // stream (or a dictionary of streams) may be one.
  void read_appearances() {
    if (appearances_read_) return;
    appearances_read_ = true;
    walk();
    for (const auto& [og, number] : page_number_) {
      QPDFObjectHandle annots = before_.getObjectByObjGen(og).getKey("/Annots");
      if (!annots.isArray()) continue;
      const int n = annots.getArrayNItems();
      for (int i = 0; i < n && bounded(); ++i)
        if (annots.getArrayItem(i).isDictionary()) appearances(annots.getArrayItem(i));
    }
  }

  // The appearance streams of an annotation, with what their change needs.
  void appearances(QPDFObjectHandle annot) {
    int needs = kNeedsAnnotations;
    if (is_name(annot.getKey("/Subtype"), "/Widget")) {
      const std::string type = field_type(annot);
      needs = type != "/Sig"                ? kNeedsFormFilling
              : field_value(annot).isNull() ? kNeedsSigning
                                            : kNever;
    }
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary() || ap.isStream()) return;
    for (const char* kind : {"/N", "/R", "/D"}) {
      QPDFObjectHandle look = ap.getKey(kind);
      if (look.isIndirect()) need(look.getObjGen(), needs);
      if (!look.isDictionary() || look.isStream()) continue;
      int states = 0;
      for (const auto& state : look.getKeys()) {
        if (++states > kMaxExtensions) break;
        if (look.getKey(state).isIndirect()) need(look.getKey(state).getObjGen(), needs);
      }
    }
  }

  void need(QPDFObjGen og, int needs) {
    auto [it, added] = appearance_.emplace(og, needs);
    if (!added) it->second = std::max(it->second, needs);
  }

  void walk_number_tree(QPDFObjectHandle node, int depth) {
    if (depth > kMaxDepth || !node.isDictionary() || !bounded()) return;
    if (node.isIndirect() && !structure_.insert(node.getObjGen()).second) return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return;
    const int n = kids.getArrayNItems();
    for (int i = 0; i < n; ++i) walk_number_tree(kids.getArrayItem(i), depth + 1);
  }

  int page_of(const std::map<QPDFObjGen, int>& places, QPDFObjGen og) {
    walk();
    auto it = places.find(og);
    return it == places.end() ? 0 : it->second;
  }

  // Keys whose values differ between two dictionaries (a key present in one only counts).
  std::vector<std::string> changed_keys(QPDFObjectHandle a, QPDFObjectHandle b,
                                        const char* known = nullptr) {
    std::set<std::string> keys;
    if (a.isDictionary())
      for (const auto& k : a.getKeys()) keys.insert(k);
    if (b.isDictionary())
      for (const auto& k : b.getKeys()) keys.insert(k);
    std::vector<std::string> out;
    for (const auto& k : keys) {
      QPDFObjectHandle x = a.isDictionary() ? a.getKey(k) : QPDFObjectHandle::newNull();
      QPDFObjectHandle y = b.isDictionary() ? b.getKey(k) : QPDFObjectHandle::newNull();
      if (compare_.equal(x, y)) continue;
      if (known && !is_known(known, k) && is_plain(x) && is_plain(y)) continue;
      out.push_back(k);
    }
    return out;
  }

  // `is` keeps everything `was` holds and may hold more: new keys, new array items (the old
  // ones in their order), and grown values below; /Limits of number tree nodes follow their
  // contents, as the next key of the parent tree does. Used for the structure tree and the
  // form's default resources.
  bool grown(QPDFObjectHandle was, QPDFObjectHandle is, int depth) {
    if (depth == 0) grown_pairs_.clear();
    if (compare_.equal(was, is)) return true;
    if (depth > kMaxDepth) return false;
    // A pair met again (the parent links of the structure) is judged where it was first met.
    if (was.isIndirect() && is.isIndirect() &&
        !grown_pairs_.insert({was.getObjGen(), is.getObjGen()}).second)
      return true;
    if (was.isDictionary() && is.isDictionary() && !was.isStream() && !is.isStream()) {
      for (const auto& key : was.getKeys())
        if (key != "/Limits" && key != "/ParentTreeNextKey" &&
            !grown(was.getKey(key), is.getKey(key), depth + 1))
          return false;
      return true;
    }
    if (!is.isArray()) return false;
    // A single kid that became an array of kids.
    if (!was.isArray()) {
      const int n = is.getArrayNItems();
      for (int i = 0; i < n; ++i)
        if (compare_.equal(was, is.getArrayItem(i))) return true;
      return false;
    }
    const int n = is.getArrayNItems();
    int at = 0;
    for (int i = 0; i < was.getArrayNItems(); ++i) {
      while (at < n && !compare_.equal(was.getArrayItem(i), is.getArrayItem(at))) ++at;
      if (at++ >= n) return false;
    }
    return true;
  }

  // Whether the object is part of what a page shows or may be: the page tree, the pages'
  // content and XObjects, their annotations, any stream, a dictionary of appearance streams.
  bool in_sight(QPDFObjGen og, QPDFObjectHandle was) {
    if (was.isStream() || is_appearance_states(was)) return true;
    if (!may_be_named(og.getObj())) return false;
    walk();
    return page_tree_.count(og) || contents_.count(og) || xobjects_.count(og) ||
           annots_.count(og) || annot_page_.count(og);
  }

  // A dictionary out of sight that is no field or annotation either: what the default
  // resources and the structure tree may hold.
  bool out_of_sight(QPDFObjGen og, QPDFObjectHandle was, QPDFObjectHandle is) {
    return was.isDictionary() && is.isDictionary() && !was.isStream() && !is.isStream() &&
           !in_sight(og, was) && !is_annotation(was) && field_type(was).empty() &&
           !was.hasKey("/Parent");
  }

  void judge(QPDFObjGen og, QPDFObjectHandle was, QPDFObjectHandle is) {
    if (og == before_.getRoot().getObjGen()) return catalog(was, is);
    if (acroform_ && og == *acroform_) return acroform(was, is);
    if (fields_ && og == *fields_) return added_only(was, is, false, kNoPage);
    if (free_.count(og) && !in_sight(og, was)) return;
    if (resources_.count(og) && out_of_sight(og, was, is)) {
      if (!grown(was, is, 0)) add(kOther, "izmijenjeni su podrazumijevani resursi obrasca");
      return;
    }
    // Extensions are declared with validation data too, so every level allows them.
    // Nothing of the pages, the form or the annotations passes as one.
    if (extensions_.count(og) && !was.isStream() && !is.isStream() && !in_sight(og, was) &&
        !is_annotation(was) && field_type(was).empty())
      return;
    if (level_ != 1 && info_ && og == *info_ && is_plain_info(was) && is_plain_info(is)) return;
    if (level_ != 1 && metadata_ && og == *metadata_ && !placed(contents_, og) &&
        is_xmp_stream(was) && is_xmp_stream(is))
      return;
    // A page's annotations are an array, its content and XObjects streams: a dictionary that
    // stays one shows nothing in those places, whatever names it there, and is judged as what
    // it is.
    const bool arrays = was.isArray() || is.isArray();
    const bool streams = was.isStream() || is.isStream();
    if (arrays && placed(annots_, og))
      return added_only(was, is, true, [&] { return page_of(annots_, og); });
    if (streams && placed(contents_, og)) {
      add(kPages, "izmijenjen je sadržaj stranice" + page_words(page_of(contents_, og)));
      return;
    }
    if (streams && placed(xobjects_, og)) {
      add(kPages, "izmijenjen je sadržaj stranice" + page_words(page_of(xobjects_, og)));
      return;
    }
    if (was.isStream() || is_appearance_states(was)) read_appearances();
    if (auto it = appearance_.find(og); it != appearance_.end()) {
      if (level_ >= it->second && was.isStream() && is.isStream()) return;
      if (it->second == kNeedsAnnotations)
        add(kComments, "izmijenjen je izgled komentara");
      else if (it->second == kNever)
        add(kOther, "izmijenjen je izgled potpisanog polja");
      else
        add(kOther, "izmijenjen je izgled polja obrasca");
      return;
    }
    if (structure_.count(og) && out_of_sight(og, was, is)) {
      if (!grown(was, is, 0)) add(kOther, "izmijenjena je logička struktura dokumenta");
      return;
    }
    if (!was.isDictionary() || !is.isDictionary() || was.isStream() || is.isStream()) {
      add(kOther, "izmijenjen je dio dokumenta");
      return;
    }
    if (is_name(was.getKey("/Type"), "/Pages")) {
      for (const auto& key : changed_keys(was, is, kPagesKeys))
        add(kPages, key == "/Kids" || key == "/Count" ? page_tree_words()
                                                      : "izmijenjeno je stablo stranica");
      return;
    }
    if (is_name(was.getKey("/Type"), "/Page"))
      return page(was, is, [&] { return page_of(page_number_, og); });
    const std::string type = field_type(was);
    if (!type.empty() || was.hasKey("/Parent")) return field(was, is, type);
    if (is_annotation(was)) {
      if (level_ != 3)
        add(kComments, "izmijenjen je komentar na stranici" + page_words(page_of(annot_page_, og)));
      return;
    }
    // A structure element may gain kids (a later signer's widget); nothing it had changes.
    if (is_struct_element(was) && is_struct_element(is)) {
      for (const auto& key : changed_keys(was, is))
        if (key != "/K" || !grown(was.getKey(key), is.getKey(key), 0))
          add(kOther, "izmijenjena je logička struktura dokumenta");
      return;
    }
    add(kOther, "izmijenjen je dio dokumenta");
  }

  // Pages added or taken away, or the same pages in another tree.
  std::string page_tree_words() {
    if (!page_counts_) page_counts_ = std::pair{count_pages(before_), count_pages(after_)};
    const auto [then, now] = *page_counts_;
    if (now > then) return "dodata je stranica (sada ih je " + std::to_string(now) + ")";
    if (now < then) return "uklonjena je stranica (sada ih je " + std::to_string(now) + ")";
    return "izmijenjeno je stablo stranica";
  }

  static int count_pages(QPDF& pdf) {
    std::set<QPDFObjGen> seen;
    int pages = 0;
    int nodes = 0;
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{pdf.getRoot().getKey("/Pages"), 0}};
    while (!stack.empty() && ++nodes <= kMaxNodes) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      if (depth > kMaxDepth || !node.isDictionary()) continue;
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!kids.isArray()) {
        ++pages;
        continue;
      }
      for (int i = kids.getArrayNItems(); i-- > 0;)
        stack.push_back({kids.getArrayItem(i), depth + 1});
    }
    return pages;
  }

  void page(QPDFObjectHandle was, QPDFObjectHandle is, const PageNumber& number) {
    for (const auto& key : changed_keys(was, is, kPageKeys)) {
      if (key == "/Annots")
        added_only(was.getKey(key), is.getKey(key), true, number);
      else if (key == "/Contents")
        add(kPages, "izmijenjen je sadržaj stranice" + page_words(number()));
      else
        add(kPages, "izmijenjena je stavka " + key + " stranice" + page_words(number()));
    }
  }

  void catalog(QPDFObjectHandle was, QPDFObjectHandle is) {
    if (!was.isDictionary() || !is.isDictionary() || is.isStream()) {
      add(kOther, "zamijenjen je katalog dokumenta");
      return;
    }
    for (const auto& key : changed_keys(was, is, kCatalogKeys)) {
      QPDFObjectHandle a = was.getKey(key);
      QPDFObjectHandle b = is.getKey(key);
      if (key == "/DSS" || key == "/Extensions") continue;
      // A later writer declares the version its additions need.
      if (key == "/Version" && (b.isName() || b.isNull())) continue;
      // A new XMP stream in place of the old one (an approval signature's writer may do so).
      if (key == "/Metadata" && level_ != 1 && is_xmp_stream(b) &&
          !placed(contents_, b.getObjGen()))
        continue;
      if (key == "/AcroForm") {
        // A form moved to another object is judged as a whole, the old one against the new.
        acroform(a.isDictionary() ? a : QPDFObjectHandle::newDictionary(), b);
        continue;
      }
      if (key == "/StructTreeRoot" && grown(a, b, 0)) continue;
      if (key == "/Pages") {
        add(kPages, page_tree_words());
        continue;
      }
      add(kOther, "izmijenjena je stavka " + key + " kataloga dokumenta");
    }
  }

  void acroform(QPDFObjectHandle was, QPDFObjectHandle is) {
    if (!was.isDictionary() || was.isStream()) was = QPDFObjectHandle::newDictionary();
    if (!is.isDictionary() || is.isStream()) {
      add(kOther, "uklonjen je obrazac dokumenta");
      return;
    }
    for (const auto& key : changed_keys(was, is)) {
      if (key == "/SigFlags" || key == "/DA") continue;
      if (key == "/DR" && grown(was.getKey(key), is.getKey(key), 0)) continue;
      if (key == "/NeedAppearances" && level_ >= 2) continue;
      if (key == "/Fields") {
        added_only(was.getKey(key), is.getKey(key), false, kNoPage);
        continue;
      }
      add(kOther, "izmijenjena je stavka " + key + " obrasca");
    }
  }

  // Every old item is kept; every new one is a signature field (or its widget), or, for
  // annotations under certification level 3, any annotation. Items are matched by value, so
  // an item re-pointed to an equal copy is the same item.
  void added_only(QPDFObjectHandle was, QPDFObjectHandle is, bool annotations,
                  const PageNumber& page) {
    auto where = [&] { return page_words(page()); };
    if (!is.isArray()) {
      if (annotations)
        add(kComments, "uklonjeni su komentari sa stranice" + where());
      else
        add(kOther, "uklonjena su polja obrasca");
      return;
    }
    std::map<QPDFObjGen, int> old_refs;
    std::vector<QPDFObjectHandle> old_rest;
    const int old_count = was.isArray() ? was.getArrayNItems() : 0;
    for (int i = 0; i < old_count; ++i) {
      QPDFObjectHandle item = was.getArrayItem(i);
      if (item.isIndirect())
        ++old_refs[item.getObjGen()];
      else
        old_rest.push_back(item);
    }
    std::vector<QPDFObjectHandle> added;
    const int n = is.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = is.getArrayItem(i);
      if (item.isIndirect()) {
        auto it = old_refs.find(item.getObjGen());
        if (it != old_refs.end() && it->second > 0) {
          --it->second;
          continue;
        }
      }
      added.push_back(item);
    }
    // What is left on either side is matched by value (few items: those added or re-pointed).
    for (const auto& [og, count] : old_refs)
      for (int i = 0; i < count; ++i) old_rest.push_back(before_.getObjectByObjGen(og));
    for (QPDFObjectHandle item : added) {
      auto same = std::find_if(old_rest.begin(), old_rest.end(),
                               [&](QPDFObjectHandle old) { return compare_.equal(old, item); });
      if (same != old_rest.end()) {
        old_rest.erase(same);
        continue;
      }
      if (annotations && level_ == 3 && is_annotation(item)) continue;
      if (new_signature_field(item)) continue;
      if (field_type(item) == "/Sig")
        add(kComments,
            "dodat je novi potpis, a certifikacija dokumenta ne dozvoljava izmjene osim "
            "vremenskog žiga dokumenta");
      else if (!annotations || !item.isDictionary() || is_name(item.getKey("/Subtype"), "/Widget"))
        add(kComments, "dodato je polje obrasca koje nije polje potpisa");
      else
        add(kComments, "dodat komentar na stranici" + where());
    }
    if (!old_rest.empty()) {
      if (annotations)
        add(kComments, "uklonjeni su komentari sa stranice" + where());
      else
        add(kOther, "uklonjena su polja obrasca");
    }
  }

  bool new_signature_field(QPDFObjectHandle item) {
    if (field_type(item) != "/Sig") return false;
    // Under certification level 1 only document time-stamps may be added.
    return level_ != 1 || is_doc_timestamp(field_value(item));
  }

  void field(QPDFObjectHandle was, QPDFObjectHandle is, const std::string& type) {
    const bool signature = type == "/Sig";
    const bool was_empty = field_value(was).isNull();
    const std::string name = qualified_name(was);
    std::vector<std::string> keys = changed_keys(was, is);
    // The place of the widget in the logical structure, which nobody sees.
    keys.erase(std::remove(keys.begin(), keys.end(), "/StructParent"), keys.end());
    if (keys.empty()) return;
    for (const FieldLock& lock : locks_)
      if (lock.locks(name)) {
        if (!compare_.equal(field_value(was), field_value(is)))
          add(kLockedField, "promijenjena vrijednost zaključanog polja „" + name + "“");
        else
          add(kLockedField, "izmijenjeno je zaključano polje „" + name + "“");
        return;
      }
    for (const auto& key : keys) {
      const bool appearance = key == "/AP" || key == "/AS" || key == "/MK" || key == "/DA";
      if (signature && was_empty) {
        // Filling an empty signature field; under level 1 only with a document time-stamp.
        if (key == "/V" && level_ == 1 && !is_doc_timestamp(is.getKey("/V"))) {
          add(kOther,
              "popunjeno je polje potpisa, a certifikacija dokumenta ne dozvoljava izmjene");
          continue;
        }
        if (key == "/V" || appearance) continue;
        // Its signer locks the widget and makes the field read-only.
        if (key == "/F" && ((flags(was.getKey(key)) ^ flags(is.getKey(key))) & ~kLockFlags) == 0)
          continue;
        if (key == "/Ff" && ((flags(was.getKey(key)) ^ flags(is.getKey(key))) & ~kReadOnly) == 0)
          continue;
      }
      if (!signature && level_ >= 2 && (key == "/V" || key == "/RV" || key == "/I" || appearance))
        continue;
      add(kOther, "izmijenjena je stavka " + key + " polja obrasca „" + name + "“");
    }
  }

  QPDF& before_;
  QPDF& after_;
  int level_;
  const std::vector<FieldLock>& locks_;
  ValueComparison compare_;
  const std::map<QPDFObjGen, QPDFXRefEntry> then_;  // the signed revision's objects
  std::vector<Finding> findings_;
  std::set<std::pair<QPDFObjGen, QPDFObjGen>> grown_pairs_;
  std::optional<std::pair<int, int>> page_counts_;  // before and now, once counted
  int nodes_ = 0;
  InputSource* signed_bytes_;  // the signed revision's bytes; null: the pages are always walked
  int highest_ = 0;            // the highest object number in either document
  std::optional<NamedNumbers> names_;
  bool names_failed_ = false;
  bool walked_ = false;
  std::optional<QPDFObjGen> acroform_;
  std::optional<QPDFObjGen> fields_;
  std::set<QPDFObjGen> free_;
  std::set<QPDFObjGen> extensions_;
  std::set<QPDFObjGen> resources_;  // the form's default resources
  std::set<QPDFObjGen> structure_;  // the structure tree's root and parent tree
  std::optional<QPDFObjGen> info_;
  std::optional<QPDFObjGen> metadata_;
  std::set<QPDFObjGen> page_tree_;         // its nodes and pages
  std::map<QPDFObjGen, int> page_number_;  // page → its number
  std::map<QPDFObjGen, int> contents_;     // content stream → its page
  std::map<QPDFObjGen, int> annots_;       // /Annots array → its page
  std::map<QPDFObjGen, int> annot_page_;   // annotation → its page
  std::map<QPDFObjGen, int> missing_;      // named by a page, absent from the signed revision
  std::map<QPDFObjGen, int> xobjects_;     // a page's own form XObject → the page
  bool appearances_read_ = false;
  std::map<QPDFObjGen, int> appearance_;  // appearance stream → what its change needs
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
                                     std::optional<int> docmdp, const std::vector<FieldLock>& locks,
                                     InputSource* signed_bytes) {
  return Judge(signed_revision, current, docmdp, locks, signed_bytes).run();
}

}  // namespace pades_core::engine
