#include "log.h"

QString log_dir() { return QString(); }
const QString& LOG_FILE() {
  static const QString path;
  return path;
}
void log_to_file(const QString&) {}
QString environment_report() { return QString(); }
