// The thread of a batch signing: runs sign_many on copies of the records and reports each
// document's start and result through queued signals, then the end of the series.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

#include "pades_core/pades_core.h"

class BatchWorker : public QThread {
  Q_OBJECT

 public:
  BatchWorker(QStringList inputs, QStringList outputs, pades_core::CertConfig cert,
              pades_core::SignConfig sign, pades_core::BatchOptions options,
              QObject* parent = nullptr);

  // After the current document, no further one begins (those left are reported as stopped).
  void stop_after_current() { stop_->store(true); }

 signals:
  void document_started(int index, int count, const QString& input);
  // ok: signed into `output`; else `error_text` ("Kind: message") says why.
  void document_done(int index, bool ok, const QString& output, const QString& error_text);
  // The series is over; `failure` is set when it could not begin (key, PIN, configuration).
  void finished_all(const QString& failure);

 protected:
  void run() override;

 private:
  QStringList inputs_;
  QStringList outputs_;
  pades_core::CertConfig cert_;
  pades_core::SignConfig sign_;
  pades_core::BatchOptions options_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};
