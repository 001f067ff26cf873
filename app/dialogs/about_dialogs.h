// The about dialog (from about.ui) and the licences dialog (one tab per licence text), built
// for a given resource folder; the main window's show_about and show_licenses run them for HERE.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

// The licence tabs in their order: tab title and file name in the resource folder.
struct LicenseFile {
  const char* title;
  const char* file_name;
};
inline constexpr LicenseFile LICENSE_FILES[] = {
    {"Pregled", "LICENSES.txt"},
    {"LGPL v3 (Qt)", "LICENSE_LGPL_v3.txt"},
    {"Font (OFL)", "SourceSans3-OFL.txt"},
};

// Reads a text file as UTF-8 for display: a leading byte order mark dropped, invalid bytes as
// U+FFFD, CR LF and CR read as LF. Absent, with the reason in error, when it cannot be read.
std::optional<QString> read_license_text(const QString& path, QString* error);

// The six-line notice shown when no licence text lies beside the program.
QString license_fallback_text();

// The licences dialog for the licence texts in dir; "Otvori folder programa" calls open_folder.
std::unique_ptr<QDialog> make_licenses_dialog(QWidget* parent, const QString& dir,
                                              std::function<void()> open_folder);

// The about dialog from dir/about.ui with the logo of dir; its btnLicense (when the file has
// one) calls show_licenses.
std::unique_ptr<QDialog> make_about_dialog(QWidget* parent, const QString& dir,
                                           std::function<void()> show_licenses);
