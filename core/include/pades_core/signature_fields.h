// The unsigned signature fields a document already has (a form's signature box), with the
// place of each field's widget, so that a signature can go into one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pades_core/records.h"

namespace pades_core {

struct EmptySignatureField {
  std::string name;           // fully qualified
  int page = 0;               // of its widget, from 0
  std::optional<PdfBox> box;  // the widget's rectangle as the page is shown; absent when
                              // the widget has no area (an invisible field)
};

// The input's unsigned signature fields in form order; empty when the file cannot be read
// (`password` opens an encrypted one). Never throws.
std::vector<EmptySignatureField> empty_signature_fields(const std::string& pdf_path,
                                                        const std::string& password = {});

// The signed signature fields in form order, with the place of each field's widget (the same
// record as for the empty ones): where the viewer lets a click open a signature's details.
// Empty when the file cannot be read. Never throws.
using SignedSignatureField = EmptySignatureField;
std::vector<SignedSignatureField> signed_signature_fields(const std::string& pdf_path,
                                                          const std::string& password = {});

}  // namespace pades_core
