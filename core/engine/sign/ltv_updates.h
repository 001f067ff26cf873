// The updates that follow a signature for the long-term levels: a /DSS with the validation
// data (B-LT), then a document time-stamp over the whole file (B-LTA). Each is one more
// incremental update appended to the signed file being written.
#pragma once

#include <string>

#include "engine/net/timestamper.h"
#include "engine/net/validation_context.h"
#include "engine/pdf/atomic_output.h"
#include "engine/verify/signature_reader.h"

namespace pades_core::engine {

// Appends a /DSS update to the file in `out` (complete up to here): certificates, OCSP
// responses and CRLs as streams, none twice, extending a /DSS the document already has.
// `password` reopens an encrypted file (empty: the empty user password).
void append_dss_update(AtomicOutput& out, const ValidationData& data,
                       const std::string& password = {});

// Appends a document time-stamp (/Type /DocTimeStamp, /SubFilter /ETSI.RFC3161) over the whole
// file in `out`, in a new invisible field named `base` followed by the first free number.
// Returns where its dictionary was written, for the read-back.
SignaturePlace append_document_timestamp(AtomicOutput& out, Timestamper& timestamper,
                                         const std::string& base = "ArhivskiZig",
                                         const std::string& password = {});

}  // namespace pades_core::engine
