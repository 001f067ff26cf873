#include "pades_core/form_field_layers.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstring>

#include "engine/pdf/file_io.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/xref_repair.h"
#include "pades_core/errors.h"

namespace pades_core {

namespace {

// A box of the page as a fresh direct array (the page's own may be shared or indirect).
QPDFObjectHandle box_copy(QPDFObjectHandle box) {
  return QPDFObjectHandle::newArray(box.getArrayAsRectangle());
}

bool has_area(const QPDFObjectHandle::Rectangle& r) { return r.urx != r.llx && r.ury != r.lly; }

}  // namespace

struct FormFieldLayers::Impl {
  engine::FilePtr file;  // before the reading: qpdf reads through it until destroyed
  engine::LenientReading reading;
};

FormFieldLayers::FormFieldLayers(const std::string& pdf_path, const std::string& password)
    : impl_(std::make_unique<Impl>()) {
  impl_->file.reset(engine::open_file(pdf_path, "rb"));
  if (!impl_->file)
    throw PdfSigningError("Ne mogu otvoriti fajl '" + pdf_path + "': " + std::strerror(errno));
  // qpdf on its own here rather than the signing engine's reader: the viewer shows damaged
  // files (repaired as far as qpdf can) and files encrypted with an empty user password, as
  // its renderer does, and needs none of the engine's checks for writing an update.
  try {
    impl_->reading = engine::read_leniently(pdf_path, impl_->file.get(),
                                            engine::file_size_of(impl_->file.get()), password);
  } catch (const Error&) {
    throw;
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password)
      throw PdfPasswordError(
          "PDF je zaštićen lozinkom (PDF password required): polja obrasca se ne mogu pročitati.");
    throw PdfSigningError(std::string("Ne mogu pročitati polja obrasca: ") + e.what());
  } catch (const std::exception& e) {
    throw PdfSigningError(std::string("Ne mogu pročitati polja obrasca: ") + e.what());
  }
}

FormFieldLayers::~FormFieldLayers() = default;

bool FormFieldLayers::xref_rebuilt() const { return impl_->reading.xref_rebuilt; }

int FormFieldLayers::page_count() {
  try {
    return engine::page_count_of(*impl_->reading.qpdf);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfSigningError(std::string("Ne mogu prebrojati stranice: ") + e.what());
  }
}

std::optional<std::string> FormFieldLayers::page_layer(int index) {
  try {
    // Counted before any walk of the tree, which may repair it (and so change /Count).
    const int declared = page_count();
    // Found by /Count like the renderer finds it, without reading the other pages: on a large
    // file, walking the whole tree reads from all over it.
    QPDFPageObjectHelper page(engine::page_of(*impl_->reading.qpdf, index));
    QPDFObjectHandle rotate_value = page.getAttribute("/Rotate", false);
    const int rotate = rotate_value.isInteger() ? rotate_value.getIntValueAsInt() : 0;

    QPDF out;
    out.emptyPDF();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    std::string content;
    int count = 0;
    for (QPDFAnnotationObjectHelper& field : page.getAnnotations("/Widget")) {
      if (!has_area(field.getRect())) continue;
      const std::string name = "/Fld" + std::to_string(count);
      // The text that places the appearance in the field's rectangle; empty when the field
      // has no normal appearance or its flags keep it off the screen.
      const std::string placed =
          field.getPageContentForAppearance(name, rotate, 0, an_invisible | an_hidden | an_no_view);
      if (placed.empty()) continue;
      xobjects.replaceKey(name, out.copyForeignObject(field.getAppearanceStream("/N")));
      content += placed;
      ++count;
    }
    if (count == 0) return std::nullopt;
    // Copying the appearances walked the whole tree: where its pages and its /Count disagree,
    // readers may number pages differently, and the fields could land on another page.
    const auto& pages = impl_->reading.qpdf->getAllPages();
    if (static_cast<int>(pages.size()) != declared || static_cast<size_t>(index) >= pages.size() ||
        pages[static_cast<size_t>(index)].getObjGen() != page.getObjectHandle().getObjGen())
      throw PdfSigningError("Stablo stranica nije dosljedno: polja obrasca se ne prikazuju.");

    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle layer = QPDFObjectHandle::newDictionary();
    layer.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    layer.replaceKey("/MediaBox", box_copy(page.getMediaBox()));
    layer.replaceKey("/CropBox", box_copy(page.getCropBox()));
    if (rotate != 0) layer.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    layer.replaceKey("/Resources", resources);
    layer.replaceKey("/Contents", out.newStream(content));
    QPDFPageDocumentHelper(out).addPage(QPDFPageObjectHelper(out.makeIndirectObject(layer)), false);

    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfSigningError(std::string("Ne mogu pročitati polja obrasca na stranici ") +
                          std::to_string(index + 1) + ": " + e.what());
  }
}

}  // namespace pades_core
