// Middleware presets and certificate kinds of the key source panel.
#pragma once

#include <QString>
#include <utility>
#include <vector>

// Preset name to module path, in the order of the preset list.
const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS();

bool _is_signing_cert(const QString& name);
bool _is_identity_cert(const QString& name);
