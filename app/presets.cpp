#include "presets.h"

const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS() {
  static const std::vector<std::pair<QString, QString>> presets{
      {QStringLiteral("SafeNet Authentication Client (CoreIT / Pošta CG)"),
       QStringLiteral("C:\\Windows\\System32\\eTPKCS11.dll")},
      {QStringLiteral("SCInterface middleware (MUP — lična karta)"),
       QStringLiteral("C:\\Windows\\System32\\cvP11eID.dll")},
      {QStringLiteral("Drugo / ručno (Browse...)"), QString()},
  };
  return presets;
}

bool _is_signing_cert(const QString& name) {
  const QString up = name.toUpper();
  return up.contains(QStringLiteral("POTPIS")) || up.contains(QStringLiteral("SIGN"));
}

bool _is_identity_cert(const QString& name) {
  const QString up = name.toUpper();
  return up.contains(QStringLiteral("IDENTITET")) || up.contains(QStringLiteral("IDENTITY")) ||
         up.contains(QStringLiteral("AUTH"));
}
