#include "verification/document_verdict.h"

#include <algorithm>

#include "pades_core/record_words.h"

namespace {

QString utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString verdict_reason(const pades_core::SignatureInfo& info) {
  const std::string& sub = info.sub_indication;
  if (info.indication == "TOTAL-PASSED") return {};
  if (sub == "HASH_FAILURE") return QStringLiteral("potpisani sadržaj je izmijenjen");
  if (sub == "SIG_CRYPTO_FAILURE") return QStringLiteral("vrijednost potpisa nije ispravna");
  if (sub == "FORMAT_FAILURE" && (info.coverage == "partial" || info.coverage == "unclear"))
    return QStringLiteral("dio dokumenta nije obuhvaćen potpisom");
  if (sub == "FORMAT_FAILURE")
    return info.modification == "disallowed" && info.intact && info.signature_valid
               ? QStringLiteral("dokument je izmijenjen nakon potpisivanja")
               : QStringLiteral("potpis je oštećen ili nije u ispravnom formatu");
  if (sub == "REVOKED") return QStringLiteral("certifikat potpisnika je opozvan");
  if (sub == "REVOKED_NO_POE")
    return QStringLiteral(
        "certifikat potpisnika je opozvan, a nema dokaza da je potpis nastao "
        "prije opoziva");
  if (sub == "NOT_YET_VALID") return QStringLiteral("certifikat potpisnika još nije važio");
  if (sub == "NO_CERTIFICATE_CHAIN_FOUND")
    return QStringLiteral("korijenski certifikat izdavača nije među pouzdanima");
  if (sub == "NO_SIGNING_CERTIFICATE_FOUND")
    return QStringLiteral("certifikat kojim je potpisano nije priložen");
  if (sub == "TRY_LATER") return QStringLiteral("nema podataka o opozivu certifikata");
  if (sub == "OUT_OF_BOUNDS_NO_POE")
    return QStringLiteral("certifikat potpisnika je istekao, a nema vremenskog žiga");
  if (sub == "CRYPTO_CONSTRAINTS_FAILURE_NO_POE")
    return QStringLiteral(
        "potpis koristi algoritam koji više nije dovoljno siguran, a nema vremenskog žiga "
        "koji dokazuje da je nastao ranije");
  if (sub == "CERTIFICATE_CHAIN_GENERAL_FAILURE")
    return QStringLiteral("lanac certifikata se ne može potvrditi");
  if (sub == "GENERIC") return QStringLiteral("potpis nije provjeren do kraja");
  const QString headline = utf8(pades_core::verdict_headline(info));
  return headline.isEmpty() ? QStringLiteral("potpis nije moguće provjeriti") : headline;
}

DocumentVerdict document_verdict(const std::vector<pades_core::SignatureInfo>& signatures) {
  DocumentVerdict out;
  if (signatures.empty()) return out;
  const pades_core::SignatureInfo* failed = nullptr;
  const pades_core::SignatureInfo* undecided = nullptr;
  int failures = 0;
  for (const auto& info : signatures) {
    if (info.indication == "TOTAL-FAILED") {
      ++failures;
      if (!failed) failed = &info;
    } else if (info.indication != "TOTAL-PASSED" && !undecided) {
      undecided = &info;
    }
  }
  const auto n = static_cast<qsizetype>(signatures.size());
  // Document time-stamps are counted apart from the signatures, never as signers.
  const bool timestamps = std::any_of(signatures.begin(), signatures.end(), [](const auto& info) {
    return pades_core::is_document_timestamp(info);
  });
  if (failed) {
    out.level = DocumentVerdict::Level::Failed;
    out.text = timestamps
                   ? QStringLiteral("PAŽNJA: %1 od %2 (%3) nije ispravno — %4")
                         .arg(failures)
                         .arg(n)
                         .arg(QString::fromStdString(pades_core::record_count_words(signatures)),
                              verdict_reason(*failed))
                   : QStringLiteral("PAŽNJA: %1 od %2 potpisa nije ispravno — %3")
                         .arg(failures)
                         .arg(n)
                         .arg(verdict_reason(*failed));
  } else if (undecided) {
    out.level = DocumentVerdict::Level::Indeterminate;
    out.text =
        QStringLiteral("Dokument je potpisan, ali potpise nije moguće potpuno provjeriti: %1")
            .arg(verdict_reason(*undecided));
  } else {
    out.level = DocumentVerdict::Level::Valid;
    out.text = timestamps
                   ? QStringLiteral("Dokument je potpisan i sve je ispravno: %1")
                         .arg(QString::fromStdString(pades_core::record_count_words(signatures)))
                   : QStringLiteral("Dokument je potpisan i svi potpisi (%1) su ispravni").arg(n);
  }
  return out;
}
