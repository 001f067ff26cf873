#include "engine/pdf/form_fields.h"

#include <cctype>

#include "engine/pdf/object_text.h"

namespace pades_core::engine {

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
    update.put(form, "<< /Fields [ " + ref_text(widget) + " ] /SigFlags 3 >>");
    update.rewrite(root.getObjectID(), root.getGeneration(),
                   dict_with(root, {{"/AcroForm", ref_text(form)}}));
    return;
  }
  std::vector<std::pair<std::string, std::string>> entries{{"/SigFlags", "3"}};
  auto fields = acroform.getKey("/Fields");
  if (fields.isArray() && fields.isIndirect())
    update.rewrite(fields.getObjectID(), fields.getGeneration(),
                   array_with(fields, ref_text(widget)));
  else
    entries.emplace_back("/Fields", array_with(fields, ref_text(widget)));
  if (acroform.isIndirect())
    update.rewrite(acroform.getObjectID(), acroform.getGeneration(), dict_with(acroform, entries));
  else
    update.rewrite(root.getObjectID(), root.getGeneration(),
                   dict_with(root, {{"/AcroForm", dict_with(acroform, entries)}}));
}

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

}  // namespace pades_core::engine
