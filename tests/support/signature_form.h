// A one-page form with an empty signature field "Podnosilac" whose widget stands at
// [300 100 500 160], made by hand for the tests of signing into an existing field.
#pragma once

#include <string>
#include <vector>

#include "support/raw_pdf.h"

namespace velmora_test {

// The field merged with its widget, or a parent of a widget kid (object 6). `field_extra`
// goes into the field's dictionary, `more` are further objects from number 7 on, `more_fields`
// further entries of the form's /Fields.
inline std::string signature_form(bool kid_widget, const std::string& field_extra = "",
                                  const std::vector<std::string>& more = {},
                                  const std::string& more_fields = "") {
  const std::string content = "0 0 1 rg 50 700 200 50 re f";
  const std::string widget = "/Type /Annot /Subtype /Widget /Rect [300 100 500 160] /F 4 /P 3 0 R";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R" + more_fields + "] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R /Annots [" +
          std::string(kid_widget ? "6 0 R" : "4 0 R") + "] >>",
      kid_widget ? "<< /FT /Sig /T (Podnosilac) /Kids [6 0 R]" + field_extra + " >>"
                 : "<< " + widget + " /FT /Sig /T (Podnosilac)" + field_extra + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      kid_widget ? "<< " + widget + " /Parent 4 0 R >>" : "<< >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return pdf_with_objects(objects);
}

}  // namespace velmora_test
