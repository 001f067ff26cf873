/*
 * Adds signature widgets to a PDF through an incremental update and answers questions about
 * existing fields: where a field's widget sits, how a page is cropped and turned, which name is
 * free, and whether a field is locked. The functions that look things up only read the qpdf
 * objects; add_field_widget() changes nothing in them either, but hands new object texts to the
 * IncrementalUpdate. What gets rewritten depends on which containers are indirect objects, since
 * only those can be replaced on their own.
 */
#include "engine/pdf/form_fields.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "engine/pdf/object_text.h"

namespace pades_core::engine {

// An /Annots array that is an object of its own is rewritten alone and the page stays untouched;
// otherwise the page is rewritten with the extended array inside it.
void add_field_widget(QPDF& q, IncrementalUpdate& update, QPDFObjectHandle page, int widget) {
  auto annots = page.getKey("/Annots");
  if (annots.isArray() && annots.isIndirect())
    update.rewrite(annots.getObjectID(), annots.getGeneration(),
                   array_with(annots, ref_text(widget)));
  else
    update.rewrite(page.getObjectID(), page.getGeneration(),
                   dict_with(page, {{"/Annots", array_with(annots, ref_text(widget))}}));

  QPDFObjectHandle root = q.getRoot();
  QPDFObjectHandle acroform = root.getKey("/AcroForm");
  if (!acroform.isDictionary()) {
    const int form = update.reserve();
    // /SigFlags 3 sets both standard bits: the document contains signatures, and it may only be
    // changed by appending.
    update.put(form, "<< /Fields [ " + ref_text(widget) + " ] /SigFlags 3 >>");
    update.rewrite(root.getObjectID(), root.getGeneration(),
                   dict_with(root, {{"/AcroForm", ref_text(form)}}));
    return;
  }
  // Gathers the changes to the form dictionary. An indirect /Fields array is rewritten by itself,
  // and then only /SigFlags changes in the form.
  std::vector<std::pair<std::string, std::string>> entries{{"/SigFlags", "3"}};
  auto fields = acroform.getKey("/Fields");
  if (fields.isArray() && fields.isIndirect())
    update.rewrite(fields.getObjectID(), fields.getGeneration(),
                   array_with(fields, ref_text(widget)));
  else
    entries.emplace_back("/Fields", array_with(fields, ref_text(widget)));
  // A direct form dictionary has no object number, so its new text has to be written as part of
  // the catalog.
  if (acroform.isIndirect())
    update.rewrite(acroform.getObjectID(), acroform.getGeneration(), dict_with(acroform, entries));
  else
    update.rewrite(root.getObjectID(), root.getGeneration(),
                   dict_with(root, {{"/AcroForm", dict_with(acroform, entries)}}));
}

// Trailing digits of the base are dropped and counting starts at 1, so the lowest free number is
// taken: "Potpis3" with "Potpis1" taken gives "Potpis2". A base made of digits only, or an empty
// one, falls back to "Potpis".
std::string free_field_name(const std::set<std::string>& taken, const std::string& base) {
  std::string prefix = base;
  while (!prefix.empty() && std::isdigit(static_cast<unsigned char>(prefix.back())))
    prefix.pop_back();
  if (prefix.empty()) prefix = "Potpis";
  for (unsigned long long n = 1;; ++n) {
    std::string candidate = prefix + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

PageView page_view(QPDFObjectHandle page) {
  QPDFPageObjectHelper helper(page);
  PageView view;
  auto crop = helper.getCropBox(false, false);
  if (crop.isRectangle()) {
    const auto r = crop.getArrayAsRectangle();
    // A PDF rectangle may name any two opposite corners, so the lower left one is worked out here.
    // Without a valid box the view keeps its default values.
    view.x0 = std::min(r.llx, r.urx);
    view.y0 = std::min(r.lly, r.ury);
    view.width = std::fabs(r.urx - r.llx);
    view.height = std::fabs(r.ury - r.lly);
  }
  auto rotate = helper.getAttribute("/Rotate", false);
  int turn = rotate.isInteger() ? rotate.getIntValueAsInt() : 0;
  // The remainder keeps the sign in C++, hence the added 360: -90 becomes 270 and 450 becomes 90.
  // A value that is not a multiple of 90, such as 45, counts as no rotation.
  turn = ((turn % 360) + 360) % 360;
  view.rotate = turn % 90 == 0 ? turn : 0;
  return view;
}

namespace {

// A field node's kids that are widgets (carry no /T of their own).
QPDFObjectHandle first_widget(QPDFObjectHandle field) {
  auto kids = field.getKey("/Kids");
  if (kids.isArray())
    for (auto& kid : kids.aitems())
      if (kid.isDictionary() && !kid.hasKey("/T")) return kid;
  // No such kid: field and widget are then taken to be one merged dictionary.
  return field;
}

bool has_annotation(QPDFObjectHandle page, const QPDFObjGen& widget) {
  auto annots = page.getKey("/Annots");
  if (!annots.isArray()) return false;
  for (auto& a : annots.aitems())
    if (a.isIndirect() && a.getObjGen() == widget) return true;
  return false;
}

bool name_in(QPDFObjectHandle fields, const std::string& name) {
  if (!fields.isArray()) return false;
  for (auto& f : fields.aitems())
    if (f.isString() && f.getUTF8Value() == name) return true;
  return false;
}

// Whether a lock dictionary (/Lock, or FieldMDP's /TransformParams) covers the field.
bool locks(QPDFObjectHandle lock, const std::string& name) {
  if (!lock.isDictionary()) return false;
  auto action = lock.getKey("/Action");
  if (!action.isName()) return false;
  if (action.getName() == "/All") return true;
  if (action.getName() == "/Include") return name_in(lock.getKey("/Fields"), name);
  // With no /Fields array name_in() is false, so /Exclude then covers every field while /Include
  // covers none.
  if (action.getName() == "/Exclude") return !name_in(lock.getKey("/Fields"), name);
  return false;
}

}  // namespace

std::optional<FieldWidget> widget_of(PdfDocument& doc, QPDFObjGen field_id) {
  QPDF& q = doc.qpdf();
  QPDFObjectHandle field = q.getObject(field_id);
  if (!field.isDictionary()) return std::nullopt;
  FieldWidget out;
  out.widget = first_widget(field);
  // Without an object number the widget could not be matched against the references in /Annots.
  if (!out.widget.isIndirect()) return std::nullopt;
  const QPDFObjGen widget_id = out.widget.getObjGen();
  const int count = doc.page_count();
  // /P names the page directly; it is checked against that page's /Annots.
  auto p = out.widget.getKey("/P");
  std::optional<int> index;
  const auto& pages = q.getAllPages();
  for (size_t i = 0; i < pages.size() && static_cast<int>(i) < count; ++i) {
    // When /P is a reference, this pass looks only at the page it names; without one, each page is
    // tried.
    if (p.isIndirect() && pages[i].getObjGen() != p.getObjGen()) continue;
    if (has_annotation(pages[i], widget_id)) {
      index = static_cast<int>(i);
      break;
    }
  }
  // /P may name a page that does not list the widget. All pages are then searched by their
  // /Annots, which decide where the widget belongs.
  if (!index) {
    for (size_t i = 0; i < pages.size() && !index; ++i)
      if (has_annotation(pages[i], widget_id)) index = static_cast<int>(i);
  }
  if (!index) return std::nullopt;
  out.page_index = *index;
  out.page = pages[static_cast<size_t>(*index)];
  auto rect = out.widget.getKey("/Rect");
  if (rect.isRectangle()) {
    const auto r = rect.getArrayAsRectangle();
    out.rect = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                std::max(r.lly, r.ury)};
  }
  return out;
}

std::optional<std::string> lock_on_field(PdfDocument& doc, const SignatureFieldItem& target) {
  QPDF& q = doc.qpdf();
  auto ff = q.getObject(target.object).getKey("/Ff");
  // The lowest bit of /Ff is the read-only flag: a value of 3 blocks signing, a value of 2 does
  // not.
  if (ff.isInteger() && (ff.getIntValue() & 1))
    return "Polje potpisa „" + target.name +
           "“ je zaključano (samo za čitanje, /Ff); u njega se ne može potpisati.";
  std::optional<std::string> reason;
  doc.for_each_signature_field([&](const SignatureFieldItem& item) {
    // Only other fields that are already signed can lock the target; its own /Lock and those of
    // empty fields do not count. The first lock found supplies the reason, and later fields are
    // passed over.
    if (reason || !item.filled || item.object == target.object) return;
    QPDFObjectHandle field = q.getObject(item.object);
    bool locked = locks(field.getKey("/Lock"), target.name);
    // The lock may also be recorded in the signature value itself, as a FieldMDP transform; either
    // source is enough. When /V is not a dictionary the lookup gives null and the loop is skipped.
    auto refs = field.getKey("/V").getKeyIfDict("/Reference");
    if (refs.isArray())
      for (auto& ref : refs.aitems())
        if (ref.isDictionary() && ref.getKey("/TransformMethod").isName() &&
            ref.getKey("/TransformMethod").getName() == "/FieldMDP")
          locked = locked || locks(ref.getKey("/TransformParams"), target.name);
    if (locked)
      reason = "Polje potpisa „" + target.name + "“ je zaključano potpisom „" + item.name +
               "“ (/Lock, FieldMDP); potpis u njemu bi poništio taj potpis, pa dokument nije "
               "potpisan.";
  });
  return reason;
}

}  // namespace pades_core::engine
