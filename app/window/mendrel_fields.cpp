// Signing into a signature field the open document already has: the list beside the Sign
// button, and what choosing a field does to the signature's place.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QLayout>

#include "base/widgets.h"
#include "signing/existing_field_picker.h"
#include "window/mendrel.h"

namespace {

// The box layout that holds `widget`, searched from `layout` down.
QBoxLayout* box_layout_of(QLayout* layout, QWidget* widget) {
  if (!layout) return nullptr;
  if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(widget) >= 0) return box;
  for (int i = 0; i < layout->count(); ++i)
    if (QBoxLayout* found = box_layout_of(layout->itemAt(i)->layout(), widget)) return found;
  return nullptr;
}

}  // namespace

void Mendrel::_attach_field_picker() {
  cmb_existing_field = new ExistingFieldPicker(this);
  QWidget* holder = btn_sign->parentWidget();
  if (QBoxLayout* row = box_layout_of(holder ? holder->layout() : nullptr, btn_sign))
    row->insertWidget(row->indexOf(btn_sign) + 1, cmb_existing_field);
  else
    cmb_existing_field->setParent(holder);
  connect(cmb_existing_field, &QComboBox::activated, this, [this] { _choose_existing_field(); });
  // A rectangle drawn by hand is a new field.
  connect(page_label, &PageLabel::selectionMade, cmb_existing_field,
          &ExistingFieldPicker::clear_choice);
}

void Mendrel::_offer_existing_fields() {
  if (!cmb_existing_field) return;
  if (!pdf_path) {
    cmb_existing_field->offer({});
    return;
  }
  cmb_existing_field->offer(
      pades_core::empty_signature_fields(pdf_path->toStdString(), pdf_password.toStdString()));
}

void Mendrel::_choose_existing_field() {
  const pades_core::EmptySignatureField* field = cmb_existing_field->chosen();
  if (!field || !doc) return;
  sig_page = field->page;
  sig_pdf_box = field->box;
  if (field->page != page_index && field->page < page_count())
    go_page(field->page - page_index);
  else
    render_page();
  if (field->page == page_index) _scroll_to_rect(_pdf_box_to_image_rect());
  _log(QStringLiteral("Mjesto potpisa: postojeće polje „%1“, str. %2")
           .arg(QString::fromStdString(field->name))
           .arg(field->page + 1));
}

std::optional<std::string> Mendrel::_chosen_existing_field() const {
  if (!cmb_existing_field) return std::nullopt;
  const pades_core::EmptySignatureField* field = cmb_existing_field->chosen();
  if (!field) return std::nullopt;
  return field->name;
}
