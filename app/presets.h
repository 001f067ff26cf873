// Middleware presets and certificate kinds of the key source panel.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Preset name to module path, in the order of the preset list (the items of cmb_preset).
const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS();

// True when the name holds "POTPIS" or "SIGN", in any letter case.
bool _is_signing_cert(const QString& name);
// True when the name holds "IDENTITET", "IDENTITY" or "AUTH", in any letter case.
bool _is_identity_cert(const QString& name);

// For tests: points the presets at module paths the test controls, one per preset in table
// order, while the object lives. The names, which the window shows, stay as they are.
class ScopedPresetPaths {
 public:
  explicit ScopedPresetPaths(const QStringList& paths);
  ~ScopedPresetPaths();
  ScopedPresetPaths(const ScopedPresetPaths&) = delete;
  ScopedPresetPaths& operator=(const ScopedPresetPaths&) = delete;

 private:
  std::vector<std::pair<QString, QString>> saved_;
};
