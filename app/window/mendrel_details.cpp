#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include "pades_core/record_words.h"
#include "pades_core/validation_report.h"
#include "verification/signature_details_html.h"
#include "verification/trust_anchors_box.h"
#include "verification/verification_report_pdf.h"
#include "window/mendrel.h"

pades_core::VerifyOptions Mendrel::_verify_options() const {
  pades_core::VerifyOptions options;
  options.system_trust = settings->value(QStringLiteral("trust_system"), true).toBool();
  for (const QString& file : trust_files()) options.trust_files.push_back(file.toStdString());
  options.offline = settings->value(QStringLiteral("verify_offline"), false).toBool();
  // The open document's password also opens its signed copies (they keep its encryption).
  options.pdf_password = pdf_password.toStdString();
  return options;
}

std::optional<std::vector<pades_core::SignatureInfo>> Mendrel::_verify_document(
    const QString& path, bool* xref_rebuilt) const {
  const pades_core::VerifyOptions options = _verify_options();
  const std::string file = path.toStdString();
  std::optional<std::vector<pades_core::SignatureInfo>> result;
  bool rebuilt = false;
  // Online revocation lookups may take seconds: the window repaints meanwhile, and user input
  // waits so that nothing starts a second verification on top of this one.
  QEventLoop loop;
  std::unique_ptr<QThread> thread(QThread::create([&result, &rebuilt, file, options] {
    result = pades_core::verify_pdf(file, options, rebuilt);
  }));
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  thread->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread->wait();
  QApplication::restoreOverrideCursor();
  if (xref_rebuilt) *xref_rebuilt = rebuilt;
  return result;
}

void Mendrel::show_signature_info(const std::optional<QString>& path, std::optional<int> focus) {
  std::optional<QString> document = (path && !path->isEmpty()) ? path : pdf_path;
  if (document && document->isEmpty()) document.reset();
  std::optional<std::vector<pades_core::SignatureInfo>> signatures;
  bool xref_rebuilt = false;
  if (document) signatures = _verify_document(*document, &xref_rebuilt);
  if (xref_rebuilt) _log(QString::fromUtf8(pades_core::kXrefRebuiltNotice));

  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Detalji potpisa"));
  dialog.resize(640, 700);
  auto* layout = new QVBoxLayout(&dialog);

  auto* browser = new QTextBrowser(&dialog);
  browser->setObjectName(QStringLiteral("details_browser"));
  browser->setHtml(signature_details_html(document, signatures));
  browser->setMinimumHeight(240);
  layout->addWidget(browser, 1);
  // Opened from a signature on the page: its section stands at the top, its heading selected.
  if (focus && signatures && *focus >= 0 && size_t(*focus) < signatures->size()) {
    const QTextCursor found = browser->document()->find(
        QString::fromStdString(pades_core::record_title(*signatures, size_t(*focus))), 0,
        QTextDocument::FindWholeWords);
    if (!found.isNull()) browser->setTextCursor(found);
    browser->scrollToAnchor(QStringLiteral("zapis-%1").arg(*focus));
  }

  // The document the dialog shows: after an extension, its copy, on which a second extension
  // then acts (a B-LT copy extended again to B-LTA) and whose roots are verified again.
  auto shown = std::make_shared<std::optional<QString>>(document);

  // A signed document can be extended for long-term validation, in a copy; the browser then
  // shows the copy's verdicts.
  if (document && signatures && !signatures->empty()) {
    auto* extend_row = new QHBoxLayout();
    const std::pair<const char*, QString> levels[] = {
        {"B-LT", QStringLiteral("Dodaj podatke za dugoročnu provjeru…")},
        {"B-LTA", QStringLiteral("Dodaj arhivski vremenski žig…")}};
    for (const auto& [level, caption] : levels) {
      auto* button = new QPushButton(caption, &dialog);
      button->setObjectName(QStringLiteral("btn_extend_") +
                            QString::fromLatin1(level).toLower().remove('-'));
      button->setAutoDefault(false);
      // An extension writes a signed document: not while a signing runs.
      button->setEnabled(!signing_runs());
      connect(this, &Mendrel::signing_state_changed, button,
              [button](bool running) { button->setEnabled(!running); });
      extend_row->addWidget(button);
      const QString chosen = QString::fromLatin1(level);
      connect(button, &QPushButton::clicked, &dialog,
              [this, &dialog, browser, shown, &signatures, chosen] {
                if (const auto copy = extend_signed_document(**shown, chosen, &dialog)) {
                  *shown = copy;
                  signatures = _verify_document(*copy);
                  browser->setHtml(signature_details_html(copy, signatures));
                }
              });
    }
    extend_row->addStretch(1);
    layout->addLayout(extend_row);
  }

  // The roots the user trusts besides the system's (the same list as in the settings panel):
  // stored at once, and the document verified again with them.
  auto* trust = new TrustAnchorsBox(QStringLiteral("list_trust"), QStringLiteral("btn_trust"),
                                    dialogs(), &dialog);
  trust->set_files(trust_files());
  layout->addWidget(trust);
  connect(trust, &TrustAnchorsBox::changed, &dialog,
          [this, browser, shown, &signatures](const QStringList& files) {
            set_trust_files(files);
            if (!*shown) return;
            signatures = _verify_document(**shown);
            browser->setHtml(signature_details_html(*shown, signatures));
          });

  // How long the network work of one signing (TSA, OCSP, CRL, caIssuers) may take; stored at
  // once.
  auto* network_row = new QHBoxLayout();
  network_row->addWidget(new QLabel(
      QStringLiteral("Najduže vrijeme za mrežu pri potpisu (TSA, OCSP, CRL):"), &dialog));
  auto* network_timeout = new QSpinBox(&dialog);
  network_timeout->setObjectName(QStringLiteral("spin_network_timeout"));
  network_timeout->setRange(5, 600);
  network_timeout->setSuffix(QStringLiteral(" s"));
  network_timeout->setValue(network_timeout_s());
  network_row->addWidget(network_timeout);
  network_row->addStretch(1);
  layout->addLayout(network_row);
  connect(network_timeout, &QSpinBox::valueChanged, &dialog, [this](int seconds) {
    settings->setValue(QStringLiteral("network_timeout_s"), seconds);
    settings->sync();
  });

  auto* chooser =
      new QGroupBox(QStringLiteral("Šta prikazati u pečatu na potpisanom PDF-u"), &dialog);
  auto* grid = new QGridLayout(chooser);
  const QStringList active = stamp_fields();
  std::vector<std::pair<QString, QCheckBox*>> boxes;
  int i = 0;
  for (const auto& field : pades_core::STAMP_FIELDS) {
    const QString key =
        QString::fromUtf8(field.key.data(), static_cast<qsizetype>(field.key.size()));
    auto* box = new QCheckBox(
        QString::fromUtf8(field.caption.data(), static_cast<qsizetype>(field.caption.size())),
        chooser);
    box->setObjectName(QStringLiteral("chk_") + key);
    box->setChecked(active.contains(key));
    if (key == QLatin1String("signer"))
      box->setToolTip(QStringLiteral("Preporučeno da ostane uključeno."));
    grid->addWidget(box, i / 2, i % 2);
    boxes.emplace_back(key, box);
    ++i;
  }
  auto* hint = new QLabel(
      QStringLiteral("Prazna polja se preskaču. Veći broj stavki traži veći pravougaonik pečata "
                     "na stranici."),
      chooser);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color:#7A5A5A"));
  // The labels stay English unless chosen otherwise: every reader abroad understands them.
  auto* montenegrin = new QCheckBox(
      QStringLiteral("Oznake na crnogorskom („Digitalno potpisao“, „Datum“ …) umjesto engleskih"),
      chooser);
  montenegrin->setObjectName(QStringLiteral("chk_labels_montenegrin"));
  montenegrin->setChecked(stamp_labels_montenegrin());
  grid->addWidget(montenegrin, (i + 1) / 2, 0, 1, 2);
  grid->addWidget(hint, (i + 1) / 2 + 1, 0, 1, 2);
  layout->addWidget(chooser);

  auto reset_fields = [&boxes, montenegrin] {
    montenegrin->setChecked(false);
    for (auto& [key, box] : boxes) {
      bool is_default = false;
      for (auto d : pades_core::STAMP_FIELDS_DEFAULT)
        if (key == QString::fromUtf8(d.data(), static_cast<qsizetype>(d.size()))) is_default = true;
      box->setChecked(is_default);
    }
  };
  auto save_fields = [this, &boxes, &dialog, montenegrin] {
    QStringList chosen;
    for (auto& [key, box] : boxes)
      if (box->isChecked()) chosen << key;
    if (chosen.isEmpty()) {
      dialogs().message(&dialog, QMessageBox::Information, QStringLiteral("Pečat"),
                        QStringLiteral("Izaberi bar jednu stavku za prikaz u pečatu."));
      return;
    }
    settings->setValue(QStringLiteral("stamp_fields"), chosen);
    settings->setValue(QStringLiteral("stamp_labels_montenegrin"), montenegrin->isChecked());
    _log(QStringLiteral("Pečat — prikazuje se: ") + chosen.join(QStringLiteral(", ")));
    dialog.accept();
  };

  auto* buttons = new QHBoxLayout();
  auto* btn_reset = new QPushButton(QStringLiteral("Vrati podrazumijevano"), &dialog);
  btn_reset->setAutoDefault(false);
  buttons->addWidget(btn_reset);
  buttons->addStretch(1);
  if (document) {
    // The reports of what was checked and found: for people (PDF) and for machines (XML).
    auto* btn_report = new QPushButton(QStringLiteral("Sačuvaj izvještaj…"), &dialog);
    btn_report->setObjectName(QStringLiteral("btn_save_report"));
    btn_report->setAutoDefault(false);
    buttons->addWidget(btn_report);
    auto* btn_report_xml = new QPushButton(QStringLiteral("Sačuvaj XML izvještaj…"), &dialog);
    btn_report_xml->setObjectName(QStringLiteral("btn_save_report_xml"));
    btn_report_xml->setAutoDefault(false);
    buttons->addWidget(btn_report_xml);
    // Where a report goes: empty when there is nothing to report or the user cancels.
    const auto report_path = [this, &dialog, &signatures, shown](const QString& title,
                                                                 const QString& extension,
                                                                 const QString& filter) {
      if (!signatures || signatures->empty()) {
        dialogs().message(&dialog, QMessageBox::Information, QStringLiteral("Izvještaj"),
                          QStringLiteral("Dokument nema potpisa, pa nema ni izvještaja o njima."));
        return QString();
      }
      // Proposed in the folder the last report went to, else beside the document.
      const QFileInfo info(**shown);
      const QString last = settings->value(QStringLiteral("report_folder")).toString();
      const QDir folder = !last.isEmpty() && QFileInfo(last).isDir() ? QDir(last) : info.dir();
      const QString out = dialogs().save_file(
          &dialog, title,
          folder.filePath(info.completeBaseName() + QStringLiteral("_izvjestaj") + extension),
          filter);
      if (!out.isEmpty())
        settings->setValue(QStringLiteral("report_folder"), QFileInfo(out).absolutePath());
      return out;
    };
    connect(btn_report, &QPushButton::clicked, &dialog,
            [this, &dialog, &signatures, shown, report_path] {
              const QString out =
                  report_path(QStringLiteral("Sačuvaj izvještaj"), QStringLiteral(".pdf"),
                              QStringLiteral("PDF (*.pdf)"));
              if (out.isEmpty()) return;
              ReportContext context;
              context.document_path = **shown;
              context.system_trust = _verify_options().system_trust;
              context.trust_files = trust_files();
              if (write_verification_report_pdf(out, context, *signatures)) {
                _log(QStringLiteral("Izvještaj o provjeri potpisa sačuvan: ") + out);
                dialogs().message(
                    &dialog, QMessageBox::Information, QStringLiteral("Izvještaj"),
                    QStringLiteral("Izvještaj je sačuvan:\n") + QDir::toNativeSeparators(out));
              } else
                dialogs().message(&dialog, QMessageBox::Critical, QStringLiteral("Izvještaj"),
                                  QStringLiteral("Ne mogu upisati izvještaj u fajl:\n") + out);
            });
    connect(
        btn_report_xml, &QPushButton::clicked, &dialog, [this, &dialog, &signatures, report_path] {
          const QString out = report_path(QStringLiteral("Sačuvaj XML izvještaj"),
                                          QStringLiteral(".xml"), QStringLiteral("XML (*.xml)"));
          if (out.isEmpty()) return;
          try {
            pades_core::write_validation_report(out.toStdString(), *signatures);
            _log(QStringLiteral("XML izvještaj o validaciji sačuvan: ") + out);
            dialogs().message(
                &dialog, QMessageBox::Information, QStringLiteral("Izvještaj"),
                QStringLiteral("XML izvještaj je sačuvan:\n") + QDir::toNativeSeparators(out));
          } catch (const std::exception& e) {
            dialogs().message(&dialog, QMessageBox::Critical, QStringLiteral("Izvještaj"),
                              QStringLiteral("Ne mogu upisati XML izvještaj u fajl:\n%1\n\n(%2)")
                                  .arg(QDir::toNativeSeparators(out), QString::fromUtf8(e.what())));
          }
        });
    auto* btn_open = new QPushButton(QStringLiteral("Otvori u čitaču"), &dialog);
    btn_open->setAutoDefault(false);
    buttons->addWidget(btn_open);
    connect(btn_open, &QPushButton::clicked, this, [this, shown] { _open_external(**shown); });
  }
  auto* btn_save = new QPushButton(QStringLiteral("Sačuvaj"), &dialog);
  btn_save->setDefault(true);
  buttons->addWidget(btn_save);
  auto* btn_close = new QPushButton(QStringLiteral("Zatvori"), &dialog);
  btn_close->setAutoDefault(false);
  buttons->addWidget(btn_close);
  layout->addLayout(buttons);

  connect(btn_reset, &QPushButton::clicked, &dialog, reset_fields);
  connect(btn_save, &QPushButton::clicked, &dialog, save_fields);
  connect(btn_close, &QPushButton::clicked, &dialog, &QDialog::reject);

  dialogs().exec_dialog(&dialog);
}
