// The public API of the signing core. It depends on no GUI toolkit, never logs and never
// shows anything: it returns values or throws pades_core::Error.
#pragma once

#include <string>

#include "pades_core/batch.h"
#include "pades_core/errors.h"
#include "pades_core/extension.h"
#include "pades_core/form_field_layers.h"
#include "pades_core/opened_key.h"
#include "pades_core/record_words.h"
#include "pades_core/records.h"
#include "pades_core/signature_fields.h"
#include "pades_core/signature_info.h"
#include "pades_core/tokens.h"

namespace pades_core {

// Writes to output_path a signed copy of input_path at the requested PAdES level. The input
// is only read; output_path must name another file. Throws on failure; returns the warnings of
// a signing that succeeded.
SignResult sign_pdf(const std::string& input_path, const std::string& output_path,
                    const CertConfig& cert, const SignConfig& sign);

// Opens the key source of `cert` as a signing would (open_key) and closes it again at once.
// Throws what sign_pdf would throw for the same key source; returns nothing when the key can
// sign.
void check_key(const CertConfig& cert);

// Maps a rectangle drawn on a page image (pixels, origin top-left, corners in any order) to a
// PDF box (points, origin bottom-left). No rounding, no clipping, no failures.
PdfBox image_box_to_pdf_box(double rx0, double ry0, double rx1, double ry1, double zoom,
                            double page_height_pts);

// Version texts for the start-up report.
std::string engine_version();        // our signing engine with the qpdf and OpenSSL versions
std::string pkcs11_layer_version();  // our PKCS#11 layer
std::string harfbuzz_version();

// The folder of the program's resources (main.ui, the stamp font, ...): the folder of the
// running executable. The core finds it by itself for the stamp font.
std::string resource_dir();

}  // namespace pades_core
