// Extending a signed document from the details dialog: the validation data of its signatures
// (B-LT), or that and an archive time-stamp (B-LTA), in a copy the user names; the core does
// the work on a thread of its own while the window repaints. A box then says what was written
// and offers to show the copy in the main window.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>
#include <filesystem>

#include "base/friendly_error.h"
#include "base/log.h"
#include "window/mendrel.h"

namespace {

// "ugovor.pdf" → "ugovor_lta.pdf" beside it.
QString proposed_name(const QString& path, const QString& level) {
  const QFileInfo info(path);
  const QString suffix =
      level == QLatin1String("B-LTA") ? QStringLiteral("_lta.pdf") : QStringLiteral("_lt.pdf");
  return info.dir().filePath(info.completeBaseName() + suffix);
}

bool same_file(const QString& a, const QString& b) {
  if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
      QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
    return true;
  std::error_code ec;
  const std::filesystem::path pa(a.toStdString()), pb(b.toStdString());
  return std::filesystem::exists(pa, ec) && std::filesystem::equivalent(pa, pb, ec) && !ec;
}

}  // namespace

std::optional<QString> Mendrel::extend_signed_document(const QString& path, const QString& level,
                                                       QWidget* parent) {
  const bool archive = level == QLatin1String("B-LTA");
  const QString title = archive ? QStringLiteral("Arhivski vremenski žig")
                                : QStringLiteral("Podaci za dugoročnu provjeru");
  const QString tsa = ed_tsa->text().trimmed();
  if (archive && tsa.isEmpty()) {
    dialogs().message(parent, QMessageBox::Warning, title,
                      QStringLiteral("Za arhivski vremenski žig upišite adresu TSA servera "
                                     "(polje „TSA server“)."));
    return std::nullopt;
  }
  const QString out_path =
      dialogs().save_file(parent, QStringLiteral("Sačuvaj prošireni dokument"),
                          proposed_name(path, level), QStringLiteral("PDF (*.pdf)"));
  if (out_path.isEmpty()) return std::nullopt;
  if (same_file(out_path, path)) {
    dialogs().message(parent, QMessageBox::Warning, QStringLiteral("Izlazni fajl"),
                      QStringLiteral("Izlazni fajl je isti kao ulazni PDF.\n\nIzaberi drugo ime — "
                                     "izvorni dokument ostaje nepromijenjen."));
    return std::nullopt;
  }

  pades_core::ExtendConfig config;
  config.level = level.toStdString();
  config.tsa_url = tsa.toStdString();
  const pades_core::VerifyOptions trust = _verify_options();
  config.system_trust = trust.system_trust;
  config.trust_files = trust.trust_files;
  config.pdf_password = trust.pdf_password;
  config.network_timeout_s = network_timeout_s();

  _log(QStringLiteral("Proširivanje (") + level + QStringLiteral("): ") + path +
       QStringLiteral(" → ") + out_path);
  std::optional<pades_core::ExtendResult> result;
  QString error;
  QString diagnostic;
  const std::string in = path.toStdString(), out = out_path.toStdString();
  // OCSP, CRL and TSA may take seconds: the window repaints meanwhile, user input waits.
  QEventLoop loop;
  std::unique_ptr<QThread> thread(QThread::create([&, in, out] {
    try {
      result = pades_core::extend_pdf(in, out, config);
    } catch (const std::exception& e) {
      error = QString::fromStdString(pades_core::error_text(e));
      diagnostic = QString::fromStdString(pades_core::full_diagnostic(e));
    }
    pades_core::wipe_secrets(config);
  }));
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  thread->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread->wait();
  QApplication::restoreOverrideCursor();

  if (!result) {
    log_to_file(QStringLiteral("GREŠKA pri proširivanju:\n") + diagnostic);
    _log(QStringLiteral("✖ Greška: ") + error);
    const ErrorExplanation failure = explain_error(error);
    dialogs().error(parent, QStringLiteral("Proširivanje nije uspjelo"), failure.text,
                    failure.detail);
    return std::nullopt;
  }
  for (const std::string& warning : result->warnings)
    _log(QStringLiteral("⚠ Upozorenje: ") + QString::fromStdString(warning));
  if (archive) _remember_tsa(tsa);
  const QString added = QStringLiteral("certifikata: %1, OCSP odgovora: %2, CRL-ova: %3%4")
                            .arg(result->certificates_added)
                            .arg(result->ocsp_responses_added)
                            .arg(result->crls_added)
                            .arg(result->document_timestamp_added
                                     ? QStringLiteral(", arhivski vremenski žig dokumenta")
                                     : QString());
  _log(QStringLiteral("✔ Prošireno: ") + out_path + QStringLiteral(" — ") + added);
  const auto show = dialogs().question(
      parent, title,
      QStringLiteral("Proširena kopija je sačuvana:\n%1\n\nDodato — %2.\n\nIzvorni dokument "
                     "je ostao nepromijenjen. Prikazati kopiju u glavnom prozoru?")
          .arg(QDir::toNativeSeparators(out_path), added),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (show == QMessageBox::Yes) _load_pdf(out_path);
  return out_path;
}
