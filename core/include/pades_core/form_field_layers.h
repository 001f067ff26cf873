// Form fields for the document viewer. The page renderer draws a page's content and its
// annotations, but no form field (and so no signature stamp) unless a form-fill environment
// drives it; this gives, per page, a small one-page PDF that draws only the fields' own
// appearances, with the page's boxes and rotation, to be rendered at the same size and laid
// over the page.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pades_core {

class FormFieldLayers {
 public:
  // Opens the PDF at `pdf_path` (UTF-8) for reading and keeps it open until destroyed.
  // Damaged files are repaired as far as possible, encrypted files are read with `password`
  // (empty: the empty user password). Throws pades_core::Error when it cannot be read, and
  // PdfPasswordError when it needs another password.
  explicit FormFieldLayers(const std::string& pdf_path, const std::string& password = {});
  ~FormFieldLayers();
  FormFieldLayers(const FormFieldLayers&) = delete;
  FormFieldLayers& operator=(const FormFieldLayers&) = delete;

  // The file's cross-reference chain contradicted it (a bogus /Prev, say), and the document was
  // read from a cross-reference rebuilt by scanning the file.
  bool xref_rebuilt() const;

  // The number of pages as this reader counts them.
  int page_count();

  // The layer of page `index` (from 0) as the bytes of a PDF, absent when the page has no
  // field to show. Fields that are hidden, not for viewing, without a normal appearance or
  // with an empty rectangle are left out. Throws pades_core::Error when the page cannot be
  // read.
  std::optional<std::string> page_layer(int index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pades_core
