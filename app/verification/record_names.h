// What the window calls each record that a verification gives: a person's signature, or a
// document time-stamp (a time-stamp authority's token over the whole document, as B-LTA adds),
// which is never counted or named as a signer's signature.
#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "pades_core/signature_info.h"

// A document time-stamp (sub-filter ETSI.RFC3161), not a person's signature.
bool is_document_timestamp(const pades_core::SignatureInfo& info);

// How many of each the records are, in Montenegrin: "2 potpisa", "1 potpis i 1 vremenski žig
// dokumenta", "3 vremenska žiga dokumenta"; "" for none.
QString record_count_words(const std::vector<pades_core::SignatureInfo>& records);

// The heading of record `index`, numbered within its kind: "Potpis 2", "Vremenski žig
// dokumenta 1".
QString record_title(const std::vector<pades_core::SignatureInfo>& records, std::size_t index);

// Who stands behind the record, as a label: "Potpisnik" or "Izdavač vremenskog žiga".
QString record_author_label(const pades_core::SignatureInfo& info);
