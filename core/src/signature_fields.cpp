#include "pades_core/signature_fields.h"

#include <algorithm>

#include "engine/pdf/file_io.h"
#include "engine/pdf/form_fields.h"
#include "engine/pdf/pdf_document.h"

namespace pades_core {

namespace {

// A rectangle of the page's user space as the page is shown (the inverse of the turn that
// the signing engine applies to a box).
PdfBox shown_box(const engine::PageView& view, const std::array<double, 4>& rect) {
  auto to_shown = [&](double x, double y) -> std::pair<double, double> {
    x -= view.x0;
    y -= view.y0;
    switch (view.rotate) {
      case 90:
        return {y, view.width - x};
      case 180:
        return {view.width - x, view.height - y};
      case 270:
        return {view.height - y, x};
      default:
        return {x, y};
    }
  };
  const auto [ax, ay] = to_shown(rect[0], rect[1]);
  const auto [bx, by] = to_shown(rect[2], rect[3]);
  return PdfBox{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The fields that are filled (`filled`) or empty, with their widgets' places.
std::vector<EmptySignatureField> fields_of(const std::string& pdf_path, const std::string& password,
                                           bool filled) {
  std::vector<EmptySignatureField> out;
  try {
    engine::FilePtr input(engine::open_file(pdf_path, "rb"));
    if (!input) return out;
    auto doc = engine::PdfDocument::open(pdf_path, input.get(), engine::ParseMode::Lenient, false,
                                         password);
    for (const engine::SignatureFieldItem& item : doc->signature_fields()) {
      if (item.filled != filled || item.name.empty()) continue;
      EmptySignatureField field;
      field.name = item.name;
      if (auto widget = engine::widget_of(*doc, item.object)) {
        field.page = widget->page_index;
        if (widget->has_area())
          field.box = shown_box(engine::page_view(widget->page), widget->rect);
      }
      out.push_back(std::move(field));
    }
  } catch (...) {
    // A reader that only informs: what cannot be read is not offered.
  }
  return out;
}

}  // namespace

std::vector<EmptySignatureField> empty_signature_fields(const std::string& pdf_path,
                                                        const std::string& password) {
  return fields_of(pdf_path, password, false);
}

std::vector<SignedSignatureField> signed_signature_fields(const std::string& pdf_path,
                                                          const std::string& password) {
  return fields_of(pdf_path, password, true);
}

}  // namespace pades_core
