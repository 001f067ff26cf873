#include "dialogs/file_dialogs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>

namespace {

enum Column { kName = 0, kSize = 1, kType = 2, kDate = 3 };

}  // namespace

QString LocalFileColumns::size_text(qint64 bytes) {
  const QLocale locale;
  if (bytes < 1024) return locale.toString(bytes) + QStringLiteral(" B");
  // The units of 1024 as Windows' Explorer names them, which office users know.
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return locale.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString LocalFileColumns::type_text(const QFileInfo& info) {
  if (info.isDir()) return QStringLiteral("Folder");
  const QString suffix = info.suffix().toUpper();
  if (suffix.isEmpty()) return QStringLiteral("Fajl");
  if (suffix == QLatin1String("PDF")) return QStringLiteral("PDF dokument");
  return suffix + QStringLiteral(" fajl");
}

QString LocalFileColumns::date_text(const QDateTime& when) {
  return QLocale().toString(when, QStringLiteral("dd.MM.yyyy. HH:mm"));
}

QVariant LocalFileColumns::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (role != Qt::DisplayRole || files == nullptr || !index.isValid() || index.column() == kName)
    return QIdentityProxyModel::data(index, role);
  const QFileInfo info = files->fileInfo(mapToSource(index));
  switch (index.column()) {
    case kSize:
      return info.isDir() ? QString() : size_text(info.size());
    case kType:
      return type_text(info);
    case kDate:
      return date_text(info.lastModified());
    default:
      return QIdentityProxyModel::data(index, role);
  }
}

void use_local_columns(QFileDialog& dialog) {
  dialog.setProxyModel(new LocalFileColumns(&dialog));
  // The detail view's columns are as wide as their texts; the name takes what is left.
  if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (int column : {kSize, kType, kDate})
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

namespace {

// Qt's own dialog (never the desktop's) with the Montenegrin columns.
void prepare(QFileDialog& dialog, QFileDialog::AcceptMode mode, QFileDialog::FileMode files) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(files);
  use_local_columns(dialog);
}

}  // namespace

QString run_file_dialog(QWidget* parent, const QString& title, const QString& start,
                        const QString& filter, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, title, start, filter);
  prepare(dialog, mode,
          mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

QStringList run_open_files_dialog(QWidget* parent, const QString& title, const QString& start,
                                  const QString& filter) {
  QFileDialog dialog(parent, title, start, filter);
  prepare(dialog, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString run_folder_dialog(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, start);
  prepare(dialog, QFileDialog::AcceptOpen, QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}
