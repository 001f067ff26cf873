// Joining a new signature field's widget to its page and to the document's form, inside an
// incremental update.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <string>

#include "engine/pdf/incremental_update.h"

namespace pades_core::engine {

// Adds `widget` (a merged field and widget annotation) to the page's /Annots and to the
// form's /Fields, creating /AcroForm when there is none, and sets /SigFlags 3.
void add_field_widget(QPDF& q, IncrementalUpdate& update, QPDFObjectHandle page, int widget);

// The first of `<prefix>1`, `<prefix>2`, … not in `taken`, where the prefix is `base` without
// its trailing digits ("Potpis" when nothing else is left).
std::string free_field_name(const std::set<std::string>& taken, const std::string& base);

}  // namespace pades_core::engine
