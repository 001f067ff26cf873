// The HTML document of the signature details dialog: header, one section per signature and
// the closing note.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "pades_core/signature_info.h"

// HTML-escapes a value: & first, then < and >. Quotation marks stay.
QString esc(const QString& value);

// `path` is the document shown (absent: no document); `signatures` what verify_pdf gave for it.
QString signature_details_html(
    const std::optional<QString>& path,
    const std::optional<std::vector<pades_core::SignatureInfo>>& signatures);
