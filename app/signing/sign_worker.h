// The signing thread: runs sign_pdf with the key opened before (no second login) on a copy of
// the record, closes the key when done, and reports back with one of two queued signals, after
// a warning signal for each warning of a signing that succeeded.
#pragma once

#include <QString>
#include <QThread>

#include "pades_core/pades_core.h"

class SignWorker : public QThread {
  Q_OBJECT

 public:
  SignWorker(QString in_path, QString out_path, pades_core::OpenedKey key,
             pades_core::SignConfig sign, QObject* parent = nullptr);

 signals:
  void ok(const QString& out_path);
  void warning(const QString& text);
  void err(const QString& error_text);

 protected:
  void run() override;

 private:
  QString in_path_;
  QString out_path_;
  pades_core::OpenedKey key_;
  pades_core::SignConfig sign_;
};
