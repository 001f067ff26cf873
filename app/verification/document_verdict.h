// The verdict on a whole document in one line, from the verdicts of its signatures: the text
// of the signature bar above the page and the head of the validation report for people.
#pragma once

#include <QString>
#include <vector>

#include "pades_core/signature_info.h"

struct DocumentVerdict {
  enum class Level { None, Valid, Indeterminate, Failed };
  Level level = Level::None;  // None: no signature
  QString text;
};

// Green when every signature passed, red when any failed ("PAŽNJA: …", with the first failure's
// reason), yellow otherwise, with the main reason of the first signature left undecided.
DocumentVerdict document_verdict(const std::vector<pades_core::SignatureInfo>& signatures);

// The reason of one signature's verdict in a few words ("korijenski certifikat izdavača nije
// među pouzdanima", ...); "" for a signature that passed.
QString verdict_reason(const pades_core::SignatureInfo& info);
