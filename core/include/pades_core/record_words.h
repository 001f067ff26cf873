// What a person reads about each record that a verification gives: a person's signature, or a
// document time-stamp (a time-stamp authority's token over the whole document, as B-LTA adds),
// which is never counted or named as a signer's signature; and the times, each with the zone it
// is written in, so that a signing time in the signer's zone and a time-stamp in UTC are not
// taken for two different moments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pades_core/signature_info.h"

namespace pades_core {

// A document time-stamp (sub-filter ETSI.RFC3161), not a person's signature.
bool is_document_timestamp(const SignatureInfo& info);

// How many of each the records are, in Montenegrin: "2 potpisa", "1 potpis i 1 vremenski žig
// dokumenta", "3 vremenska žiga dokumenta"; "" for none.
std::string record_count_words(const std::vector<SignatureInfo>& records);

// The heading of record `index`, numbered within its kind: "Potpis 2", "Vremenski žig
// dokumenta 1"; "" past the end.
std::string record_title(const std::vector<SignatureInfo>& records, std::size_t index);

// Who stands behind the record, as a label: "Potpisnik" or "Izdavač vremenskog žiga".
std::string record_author_label(const SignatureInfo& info);

// The signing time the signature claims, with its zone: "05.03.2024. 14:07:09 (UTC+01:00)";
// without a zone when the date names none; "" when there is no time.
std::string signing_time_with_zone(const SignatureInfo& info);

// The time-stamp's time, which time-stamps always give in UTC: "05.03.2024. 13:07:11 (UTC)";
// "" when there is none.
std::string timestamp_time_with_zone(const SignatureInfo& info);

}  // namespace pades_core
