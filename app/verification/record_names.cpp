#include "verification/record_names.h"

#include <QStringList>

namespace {

// Montenegrin counting: 1, 21, 31 … take the singular; 2–4, 22–24 … the paucal; the rest
// (and 11–14) the genitive plural.
QString counted(qsizetype n, const char* one, const char* few, const char* many) {
  const qsizetype last = n % 10, last_two = n % 100;
  const char* word = (last == 1 && last_two != 11)                                  ? one
                     : (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) ? few
                                                                                    : many;
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

}  // namespace

bool is_document_timestamp(const pades_core::SignatureInfo& info) {
  return info.facts.document_timestamp || info.subfilter == "ETSI.RFC3161";
}

QString record_count_words(const std::vector<pades_core::SignatureInfo>& records) {
  qsizetype timestamps = 0;
  for (const auto& info : records) timestamps += is_document_timestamp(info) ? 1 : 0;
  const qsizetype signatures = qsizetype(records.size()) - timestamps;
  QStringList parts;
  if (signatures > 0) parts << counted(signatures, "potpis", "potpisa", "potpisa");
  if (timestamps > 0)
    parts << counted(timestamps, "vremenski žig dokumenta", "vremenska žiga dokumenta",
                     "vremenskih žigova dokumenta");
  return parts.join(QStringLiteral(" i "));
}

QString record_title(const std::vector<pades_core::SignatureInfo>& records, std::size_t index) {
  if (index >= records.size()) return {};
  const bool timestamp = is_document_timestamp(records[index]);
  int number = 0;
  for (std::size_t i = 0; i <= index; ++i) number += is_document_timestamp(records[i]) == timestamp;
  return (timestamp ? QStringLiteral("Vremenski žig dokumenta %1") : QStringLiteral("Potpis %1"))
      .arg(number);
}

QString record_author_label(const pades_core::SignatureInfo& info) {
  return is_document_timestamp(info) ? QStringLiteral("Izdavač vremenskog žiga")
                                     : QStringLiteral("Potpisnik");
}
