#include "pades_core/pades_core.h"

namespace pades_core {

PdfBox image_box_to_pdf_box(double, double, double, double, double, double) { return {}; }

}  // namespace pades_core
