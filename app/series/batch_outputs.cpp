#include "series/batch_outputs.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// The path itself when it is free, else the first "stem (n).ext" that is.
QString first_free(const QString& path, const QSet<QString>& taken) {
  const QFileInfo info(path);
  const QString folder = info.path();
  const QString stem = info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
  QString candidate = path;
  for (int n = 2; QFileInfo::exists(candidate) || taken.contains(QDir::cleanPath(candidate)); ++n)
    candidate = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
  return candidate;
}

}  // namespace

QString signed_copy_beside(const QString& input) {
  const QFileInfo info(input);
  const QString stem =
      info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
  return QDir(info.path()).filePath(stem + QStringLiteral("_potpisan.pdf"));
}

QStringList batch_output_paths(const QStringList& inputs, const QString& folder) {
  QStringList outputs;
  QSet<QString> taken;
  for (const QString& input : inputs) {
    const QString wanted = folder.isEmpty() ? signed_copy_beside(input)
                                            : QDir(folder).filePath(QFileInfo(input).fileName());
    const QString output = first_free(wanted, taken);
    taken.insert(QDir::cleanPath(output));
    outputs.push_back(output);
  }
  return outputs;
}
