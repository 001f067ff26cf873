#include "signing/existing_field_picker.h"

ExistingFieldPicker::ExistingFieldPicker(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("cmb_existing_field"));
  setPlaceholderText(QStringLiteral("Potpiši u postojeće polje"));
  setToolTip(QStringLiteral("Potpiši u postojeće polje"));
  // A long field name must not widen the side panel past the screen.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(16);
  setVisible(false);
}

void ExistingFieldPicker::offer(std::vector<pades_core::EmptySignatureField> fields) {
  fields_ = std::move(fields);
  clear();
  for (const auto& field : fields_)
    addItem(
        QStringLiteral("%1 (str. %2)").arg(QString::fromStdString(field.name)).arg(field.page + 1));
  setCurrentIndex(-1);
  setVisible(!fields_.empty());
}

const pades_core::EmptySignatureField* ExistingFieldPicker::chosen() const {
  const int i = currentIndex();
  return i >= 0 && i < static_cast<int>(fields_.size()) ? &fields_[static_cast<size_t>(i)]
                                                        : nullptr;
}

void ExistingFieldPicker::clear_choice() { setCurrentIndex(-1); }
