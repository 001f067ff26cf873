#include "signing/presets.h"

#include <QFileInfo>
#include <stdexcept>

namespace {

const QString kSafeNet = QStringLiteral("SafeNet Authentication Client (CoreIT / Pošta CG)");
const QString kScInterface = QStringLiteral("SCInterface middleware (MUP — lična karta)");
const QString kOpenSc = QStringLiteral("OpenSC (opensc-pkcs11.so)");
const QString kP11Kit = QStringLiteral("p11-kit proxy (p11-kit-proxy.so)");

std::vector<std::pair<QString, QString>>& preset_table() {
  static std::vector<std::pair<QString, QString>> presets{
      {kSafeNet, QStringLiteral("C:\\Windows\\System32\\eTPKCS11.dll")},
      {kScInterface, QStringLiteral("C:\\Windows\\System32\\cvP11eID.dll")},
      {QStringLiteral("Drugo / ručno (Browse...)"), QString()},
  };
  return presets;
}

// `file` in each folder where Linux distributions put PKCS#11 modules: Debian's multiarch
// folders first, then the plain and 64-bit library folders, then local installs.
QStringList in_library_folders(const QStringList& files) {
  static const QStringList folders{
      QStringLiteral("/usr/lib/x86_64-linux-gnu"),
      QStringLiteral("/usr/lib/x86_64-linux-gnu/pkcs11"),
      QStringLiteral("/usr/lib/aarch64-linux-gnu"),
      QStringLiteral("/usr/lib/aarch64-linux-gnu/pkcs11"),
      QStringLiteral("/usr/lib64"),
      QStringLiteral("/usr/lib64/pkcs11"),
      QStringLiteral("/usr/lib"),
      QStringLiteral("/usr/lib/pkcs11"),
      QStringLiteral("/usr/local/lib"),
  };
  QStringList out;
  for (const QString& file : files)
    for (const QString& folder : folders) out << folder + QLatin1Char('/') + file;
  return out;
}

}  // namespace

std::vector<std::pair<QString, QStringList>> default_other_system_modules() {
#ifdef _WIN32
  return {};
#else
  return {
      // SafeNet Authentication Client for Linux installs its module under two names.
      {kSafeNet,
       in_library_folders({QStringLiteral("libeTPkcs11.so"), QStringLiteral("libeToken.so")})},
      // cryptovision's SCInterface for Linux.
      {kScInterface,
       in_library_folders({QStringLiteral("libcvP11eID.so"), QStringLiteral("libcvP11.so")})},
      {kOpenSc, in_library_folders({QStringLiteral("opensc-pkcs11.so")})},
      {kP11Kit, in_library_folders({QStringLiteral("p11-kit-proxy.so")})},
  };
#endif
}

namespace {

std::vector<std::pair<QString, QStringList>>& other_system_table() {
  static std::vector<std::pair<QString, QStringList>> modules = default_other_system_modules();
  return modules;
}

bool is_existing_file(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

QString table_path(const QString& name) {
  for (const auto& [preset, path] : preset_table())
    if (preset == name) return path;
  return {};
}

}  // namespace

const std::vector<std::pair<QString, QString>>& PKCS11_PRESETS() { return preset_table(); }

QStringList preset_other_system_modules(const QString& name) {
  for (const auto& [preset, modules] : other_system_table())
    if (preset == name) return modules;
  return {};
}

QStringList extra_preset_names() { return {kOpenSc, kP11Kit}; }

QString preset_module_path(const QString& name) {
  for (const QString& module : preset_other_system_modules(name))
    if (is_existing_file(module)) return module;
  return table_path(name);
}

bool preset_found(const QString& name) { return is_existing_file(preset_module_path(name)); }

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

ScopedOtherSystemModules::ScopedOtherSystemModules(
    std::vector<std::pair<QString, QStringList>> modules)
    : saved_(other_system_table()) {
  other_system_table() = std::move(modules);
}

ScopedOtherSystemModules::~ScopedOtherSystemModules() { other_system_table() = saved_; }
