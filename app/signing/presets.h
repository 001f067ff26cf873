// Middleware presets and certificate kinds of the key source panel.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Preset name to module path, in the order of the preset list (the items of cmb_preset). The
// paths are those of the vendors' Windows installs.
const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS();

// On systems other than Windows, the module files a preset stands for there: a preset of the
// table gets its vendor's modules for those systems (tried in order), and the extra presets
// below theirs. Empty on Windows, for the manual entry and for unknown names.
QStringList preset_other_system_modules(const QString& name);

// The built-in lists behind preset_other_system_modules (empty on Windows), for tests that put
// them back after hiding them.
std::vector<std::pair<QString, QStringList>> default_other_system_modules();

// The presets offered besides the table on systems other than Windows, each only where one of
// its modules is found: OpenSC and the p11-kit proxy, in this order.
QStringList extra_preset_names();

// The module path a preset puts into the library field: on other systems the first of its
// modules there that exists; otherwise, and when none exists, its path of the table (empty for
// the manual entry and for unknown names).
QString preset_module_path(const QString& name);

// True when a preset can be used on this machine: one of its modules exists (the table's path,
// or on other systems one of its modules there).
bool preset_found(const QString& name);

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

// For tests: replaces the modules looked for on systems other than Windows while the object
// lives, preset name to module files (names of the table or of the extra presets); a name left
// out has none. An empty map makes the machine's own middleware invisible.
class ScopedOtherSystemModules {
 public:
  explicit ScopedOtherSystemModules(std::vector<std::pair<QString, QStringList>> modules);
  ~ScopedOtherSystemModules();
  ScopedOtherSystemModules(const ScopedOtherSystemModules&) = delete;
  ScopedOtherSystemModules& operator=(const ScopedOtherSystemModules&) = delete;

 private:
  std::vector<std::pair<QString, QStringList>> saved_;
};
