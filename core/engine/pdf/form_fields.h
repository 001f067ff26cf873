// Joining a new signature field's widget to its page and to the document's form, inside an
// incremental update.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "engine/pdf/incremental_update.h"
#include "engine/pdf/pdf_document.h"

namespace pades_core::engine {

// Adds `widget` (a merged field and widget annotation) to the page's /Annots and to the
// form's /Fields, creating /AcroForm when there is none, and sets /SigFlags 3.
void add_field_widget(QPDF& q, IncrementalUpdate& update, QPDFObjectHandle page, int widget);

// The first of `<prefix>1`, `<prefix>2`, … not in `taken`, where the prefix is `base` without
// its trailing digits ("Potpis" when nothing else is left).
std::string free_field_name(const std::set<std::string>& taken, const std::string& base);

// The widget of an existing field: the field itself when merged with it, else its first kid
// widget; its page (found by /P or by the pages' /Annots) and its /Rect in the page's user
// space, corners ordered.
struct FieldWidget {
  QPDFObjectHandle widget;
  QPDFObjectHandle page;
  int page_index = 0;
  std::array<double, 4> rect{};
  bool has_area() const { return rect[2] - rect[0] > 0.5 && rect[3] - rect[1] > 0.5; }
};
// Absent when the field has no widget on a page of the document.
std::optional<FieldWidget> widget_of(PdfDocument& doc, QPDFObjGen field);

// The page's visible area (crop box) and its turn as shown (0, 90, 180 or 270 degrees).
struct PageView {
  double x0 = 0, y0 = 0, width = 612, height = 792;
  int rotate = 0;
};
PageView page_view(QPDFObjectHandle page);

// Why the document's locks forbid signing into `target` (a read-only field, or a field that a
// signed field's /Lock or its signature's FieldMDP locks), absent when nothing forbids it.
std::optional<std::string> lock_on_field(PdfDocument& doc, const SignatureFieldItem& target);

}  // namespace pades_core::engine
