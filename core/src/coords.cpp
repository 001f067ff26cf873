#include "pades_core/pades_core.h"

#include <algorithm>

namespace pades_core {

PdfBox image_box_to_pdf_box(double rx0, double ry0, double rx1, double ry1, double zoom,
                            double page_height_pts) {
  // The operations and their order are fixed: the viewer maps a stored box back with the same
  // arithmetic, and the cut-off cases of that reverse mapping depend on every rounding step.
  const double x0 = std::min(rx0, rx1) / zoom;
  const double x1 = std::max(rx0, rx1) / zoom;
  const double top = std::min(ry0, ry1) / zoom;
  const double bottom = std::max(ry0, ry1) / zoom;
  return PdfBox{x0, page_height_pts - bottom, x1, page_height_pts - top};
}

}  // namespace pades_core
