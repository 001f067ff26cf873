#include "pades_core/record_words.h"

namespace pades_core {
namespace {

// Montenegrin counting: 1, 21, 31 … take the singular; 2–4, 22–24 … the paucal; the rest
// (and 11–14) the genitive plural.
std::string counted(std::size_t n, const char* one, const char* few, const char* many) {
  const std::size_t last = n % 10, last_two = n % 100;
  const char* word = (last == 1 && last_two != 11)                                  ? one
                     : (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) ? few
                                                                                    : many;
  return std::to_string(n) + " " + word;
}

std::string with_zone(const std::string& time, const std::string& zone) {
  if (time.empty() || zone.empty()) return time;
  return time + " (" + zone + ")";
}

}  // namespace

bool is_document_timestamp(const SignatureInfo& info) {
  return info.facts.document_timestamp || info.subfilter == "ETSI.RFC3161";
}

std::string record_count_words(const std::vector<SignatureInfo>& records) {
  std::size_t timestamps = 0;
  for (const auto& info : records) timestamps += is_document_timestamp(info) ? 1 : 0;
  const std::size_t signatures = records.size() - timestamps;
  std::string out;
  if (signatures > 0) out = counted(signatures, "potpis", "potpisa", "potpisa");
  if (timestamps > 0)
    out += (out.empty() ? "" : " i ") + counted(timestamps, "vremenski žig dokumenta",
                                                "vremenska žiga dokumenta",
                                                "vremenskih žigova dokumenta");
  return out;
}

std::string record_title(const std::vector<SignatureInfo>& records, std::size_t index) {
  if (index >= records.size()) return {};
  const bool timestamp = is_document_timestamp(records[index]);
  std::size_t number = 0;
  for (std::size_t i = 0; i <= index; ++i) number += is_document_timestamp(records[i]) == timestamp;
  return (timestamp ? "Vremenski žig dokumenta " : "Potpis ") + std::to_string(number);
}

std::string record_author_label(const SignatureInfo& info) {
  return is_document_timestamp(info) ? "Izdavač vremenskog žiga" : "Potpisnik";
}

std::string signing_time_with_zone(const SignatureInfo& info) {
  return with_zone(info.when, info.when_zone);
}

std::string timestamp_time_with_zone(const SignatureInfo& info) {
  return with_zone(info.ts_time, "UTC");
}

}  // namespace pades_core
