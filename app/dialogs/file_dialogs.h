// Qt's own file dialog (not the desktop's, so that its texts are the program's Montenegrin
// ones), with the size, type and date columns written in Montenegrin: Qt's file list formats
// them in the system's locale, which is often C (English), and names file types in the
// locale's language, which for Qt's Montenegrin stand-in is Cyrillic.
#pragma once

#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QString>
#include <QStringList>

class QDateTime;
class QFileInfo;

// The columns of the dialog's file list: name, size, type, date modified.
class LocalFileColumns : public QIdentityProxyModel {
  Q_OBJECT

 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override;

  // "614 B", "43,1 KB", "2,5 MB": the size as the column shows it.
  static QString size_text(qint64 bytes);
  // "Folder", "PDF dokument", "P12 fajl", "Fajl".
  static QString type_text(const QFileInfo& info);
  // "16.12.2026. 10:07".
  static QString date_text(const QDateTime& when);
};

// Runs a file dialog for opening an existing file (AcceptOpen) or for choosing where to save
// (AcceptSave); `start` is a folder or a proposed file. Returns the chosen path, or an empty
// text when cancelled.
QString run_file_dialog(QWidget* parent, const QString& title, const QString& start,
                        const QString& filter, QFileDialog::AcceptMode mode);

// The same dialog for choosing several existing files; an empty list when cancelled.
QStringList run_open_files_dialog(QWidget* parent, const QString& title, const QString& start,
                                  const QString& filter);

// The same dialog for choosing a folder; an empty text when cancelled.
QString run_folder_dialog(QWidget* parent, const QString& title, const QString& start);

// Puts LocalFileColumns between the dialog and its file list and lets the columns take the
// width of their contents.
void use_local_columns(QFileDialog& dialog);
