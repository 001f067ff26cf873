// The list beside the Sign button that offers the document's empty signature fields (a form's
// signature box) to sign into. Hidden when the document has none; nothing is chosen until the
// user picks a field, and drawing a new rectangle drops the choice.
#pragma once

#include <QComboBox>
#include <vector>

#include "pades_core/signature_fields.h"

class ExistingFieldPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit ExistingFieldPicker(QWidget* parent = nullptr);

  // Offers these fields, in order; hidden when there are none. Nothing is chosen.
  void offer(std::vector<pades_core::EmptySignatureField> fields);
  // The chosen field, null when none is.
  const pades_core::EmptySignatureField* chosen() const;
  void clear_choice();

 private:
  std::vector<pades_core::EmptySignatureField> fields_;
};
