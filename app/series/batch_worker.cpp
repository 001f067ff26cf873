#include "series/batch_worker.h"

#include "base/log.h"

BatchWorker::BatchWorker(QStringList inputs, QStringList outputs, pades_core::CertConfig cert,
                         pades_core::SignConfig sign, pades_core::BatchOptions options,
                         QObject* parent)
    : QThread(parent),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      cert_(std::move(cert)),
      sign_(std::move(sign)),
      options_(std::move(options)) {}

void BatchWorker::run() {
  // The worker's copy of the PIN and password lives only for this series.
  struct WipeAtEnd {
    pades_core::CertConfig& cert;
    pades_core::SignConfig& sign;
    ~WipeAtEnd() {
      pades_core::wipe_secrets(cert);
      pades_core::wipe_secrets(sign);
    }
  } wipe_at_end{cert_, sign_};
  std::vector<std::string> inputs, outputs;
  for (const QString& path : inputs_) inputs.push_back(path.toStdString());
  for (const QString& path : outputs_) outputs.push_back(path.toStdString());
  options_.stop_after_current = stop_.get();
  options_.started = [this](size_t index, size_t count, const std::string& input) {
    emit document_started(static_cast<int>(index), static_cast<int>(count),
                          QString::fromStdString(input));
  };
  options_.finished = [this](size_t index, const pades_core::BatchFileResult& result) {
    if (!result.ok && result.error_kind != "SigningCancelled")
      log_to_file(QStringLiteral("GREŠKA pri potpisivanju (%1):\n%2")
                      .arg(QString::fromStdString(result.input_path),
                           QString::fromStdString(result.diagnostic)));
    emit document_done(static_cast<int>(index), result.ok,
                       QString::fromStdString(result.output_path),
                       QString::fromStdString(result.error));
  };
  try {
    pades_core::sign_many(inputs, outputs, cert_, sign_, options_);
  } catch (const std::exception& e) {
    log_to_file(QStringLiteral("GREŠKA pri potpisivanju serije:\n") +
                QString::fromStdString(pades_core::full_diagnostic(e)));
    emit finished_all(QString::fromStdString(pades_core::error_text(e)));
    return;
  }
  emit finished_all(QString());
}
