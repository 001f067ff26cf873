// The validation report for people: an A4 PDF in Montenegrin that says what was checked and
// found (the document's name and SHA-256, when it was verified, against which trusted roots,
// and per signature the coloured verdict with its explanation, the signer, the times, the
// chain, the revocation data and the changes after signing). Made with Qt's own PDF output.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "pades_core/signature_info.h"

struct ReportContext {
  QString document_path;
  bool system_trust = true;
  QStringList trust_files;
};

// The report's parts, each kept whole on one page of the PDF: the document's heading and
// verdict, one part per signature or time-stamp, and the closing note. A part taller than a
// page goes on over the next, cut between lines.
QStringList verification_report_blocks(const ReportContext& context,
                                       const std::vector<pades_core::SignatureInfo>& signatures);

// The report as HTML (what the PDF shows).
QString verification_report_html(const ReportContext& context,
                                 const std::vector<pades_core::SignatureInfo>& signatures);

// Writes the PDF to `path`; false when it cannot be written.
bool write_verification_report_pdf(const QString& path, const ReportContext& context,
                                   const std::vector<pades_core::SignatureInfo>& signatures);
