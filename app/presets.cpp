#include "presets.h"

#include <stdexcept>

namespace {

std::vector<std::pair<QString, QString>>& preset_table() {
  static std::vector<std::pair<QString, QString>> presets{
      {QStringLiteral("SafeNet Authentication Client (CoreIT / Pošta CG)"),
       QStringLiteral("C:\\Windows\\System32\\eTPKCS11.dll")},
      {QStringLiteral("SCInterface middleware (MUP — lična karta)"),
       QStringLiteral("C:\\Windows\\System32\\cvP11eID.dll")},
      {QStringLiteral("Drugo / ručno (Browse...)"), QString()},
  };
  return presets;
}

}  // namespace

const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS() { return preset_table(); }

bool _is_signing_cert(const QString& name) {
  const QString up = name.toUpper();
  return up.contains(QStringLiteral("POTPIS")) || up.contains(QStringLiteral("SIGN"));
}

bool _is_identity_cert(const QString& name) {
  const QString up = name.toUpper();
  return up.contains(QStringLiteral("IDENTITET")) || up.contains(QStringLiteral("IDENTITY")) ||
         up.contains(QStringLiteral("AUTH"));
}

ScopedPresetPaths::ScopedPresetPaths(const QStringList& paths) : saved_(preset_table()) {
  auto& table = preset_table();
  if (static_cast<size_t>(paths.size()) != table.size())
    throw std::invalid_argument("ScopedPresetPaths: one path per preset is needed");
  for (size_t i = 0; i < table.size(); ++i) table[i].second = paths[static_cast<qsizetype>(i)];
}

ScopedPresetPaths::~ScopedPresetPaths() { preset_table() = saved_; }
