#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

#include "base/friendly_error.h"
#include "base/widgets.h"
#include "signing/key_opener.h"
#include "signing/presets.h"
#include "signing/sign_worker.h"
#include "signing/signature_pin_gate.h"
#include "window/mendrel.h"

#include "pades_core/record_words.h"

namespace {

const char* const kLevels[] = {"B-B", "B-T", "B-LT", "B-LTA"};

// The chosen output names the open document: the same absolute path text, or (beyond the text)
// the same file reached through a link or another spelling of its path.
bool same_file(const QString& out_path, const QString& in_path) {
  if (QDir::cleanPath(QFileInfo(out_path).absoluteFilePath()) ==
      QDir::cleanPath(QFileInfo(in_path).absoluteFilePath()))
    return true;
  std::error_code ec;
  const std::filesystem::path out(out_path.toStdString()), in(in_path.toStdString());
  return std::filesystem::exists(out, ec) && std::filesystem::exists(in, ec) &&
         std::filesystem::equivalent(out, in, ec) && !ec;
}

// Opens an existing file for reading and writing, without creating or truncating it.
bool writable_now(const QString& path) {
  QFile probe(path);
  const bool ok = probe.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
  probe.close();
  return ok && !QFileInfo(path).isDir();
}

}  // namespace

void Mendrel::do_sign() {
  if (!doc) {
    dialogs().message(this, QMessageBox::Warning, QStringLiteral("Potpis"),
                      QStringLiteral("Prvo otvorite PDF."));
    return;
  }
  if (!_ensure_pin()) return;

  if (rb_p11->isChecked()) {
    const QString current = cmb_cert->currentText();
    int first_signing = -1;
    for (int i = 0; i < cmb_cert->count() && first_signing < 0; ++i)
      if (_is_signing_cert(cmb_cert->itemText(i))) first_signing = i;
    if (_is_identity_cert(current) && first_signing >= 0) {
      const auto answer = dialogs().question(
          this, QStringLiteral("Certifikat za potpis"),
          QStringLiteral("Izabran je certifikat „IDENTITET“ (za autentikaciju), a na kartici "
                         "postoji i certifikat „POTPIS“.\n\nZa kvalifikovani elektronski potpis "
                         "treba koristiti POTPIS.\n\nPrebaciti na certifikat „POTPIS“?"),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
      if (answer == QMessageBox::Yes) cmb_cert->setCurrentIndex(first_signing);
    }
  }

  // A level box without a valid item (an odd stored level) signs as B-T.
  const int index = cmb_level->currentIndex();
  QString level = QString::fromLatin1(kLevels[(index >= 0 && index <= 3) ? index : 1]);

  if (level != QLatin1String("B-B") && ed_tsa->text().trimmed().isEmpty()) {
    const auto answer = dialogs().question(
        this, QStringLiteral("Nedostaje TSA URL"),
        QStringLiteral("Nivo %1 zahtijeva TSA URL (kvalifikovani vremenski žig), a polje je "
                       "prazno.\n\nŽeliš li potpisati kao B-B (bez vremenskog žiga)?")
            .arg(level),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return;
    level = QStringLiteral("B-B");
  }

  if (!sig_pdf_box) {
    const auto answer = dialogs().question(
        this, QStringLiteral("Nevidljivi potpis"),
        QStringLiteral("Niste označili mjesto potpisa. Napraviti nevidljivi potpis?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) return;
  }

  pades_core::CertConfig cert;
  try {
    cert = _collect_cert();
  } catch (const std::exception& e) {
    dialogs().message(this, QMessageBox::Critical, QStringLiteral("Certifikat"),
                      QString::fromStdString(e.what()));
    return;
  }
  // The copies go to the key's opening; the ones here are wiped whichever way do_sign ends.
  struct WipeAtEnd {
    pades_core::CertConfig& cert;
    pades_core::SignConfig& sign;
    ~WipeAtEnd() {
      pades_core::wipe_secrets(cert);
      pades_core::wipe_secrets(sign);
    }
  };
  pades_core::SignConfig sign;
  WipeAtEnd wipe_at_end{cert, sign};
  if (cert.mode == "pkcs11") {
    // A key that demands its own PIN is asked for it on the window's thread, while the
    // worker waits.
    _pin_gate = std::make_shared<SignaturePinGate>(
        this, [this](const pades_core::SignaturePinRequest& r) { return _ask_signature_pin(r); });
    cert.ask_signature_pin = [gate = _pin_gate](const pades_core::SignaturePinRequest& r) {
      return gate->request(r);
    };
  }

  // What is signed is settled now: the controls that would change it are locked while the key
  // opens.
  sign.pades_level = level.toStdString();
  sign.tsa_url = ed_tsa->text().trimmed().toStdString();
  sign.reason = ed_reason->text().trimmed().toStdString();
  sign.location = ed_location->text().trimmed().toStdString();
  sign.contact = ed_contact->text().trimmed().toStdString();
  sign.visible = sig_pdf_box.has_value();
  sign.on_page = sig_pdf_box ? sig_page.value_or(0) : 0;
  sign.box = sig_pdf_box;
  std::vector<std::string> fields;
  for (const QString& key : stamp_fields()) fields.push_back(key.toStdString());
  sign.stamp_fields = fields;
  sign.stamp_labels_montenegrin = stamp_labels_montenegrin();
  sign.network_timeout_s = network_timeout_s();
  sign.cancel = std::make_shared<std::atomic<bool>>(false);
  sign.pdf_password = pdf_password.toStdString();
  // A field of the document chosen beside the Sign button: its widget gives the place.
  if (const auto field = _chosen_existing_field()) {
    sign.existing_field = *field;
    sign.visible = true;
    sign.box.reset();
  }

  // The key is opened before the user is asked where to save, so that a wrong password or PIN,
  // a missing token or certificate is reported first; the signing then uses it without a
  // second login (a PIN-pad user types the PIN once).
  if (cert.mode == "pkcs12") {
    // A file read on the window's thread: nothing here waits for the user.
    pades_core::OpenedKey key;
    try {
      key = pades_core::open_key(cert);
    } catch (const std::exception& e) {
      const ErrorExplanation failure =
          explain_error(QString::fromStdString(pades_core::error_text(e)));
      _log(QStringLiteral("✖ Certifikat: ") + failure.text.section(QLatin1Char('\n'), 0, 0));
      dialogs().error(this, QStringLiteral("Certifikat"), failure.text, failure.detail);
      return;
    }
    _sign_with_key(std::move(key), std::move(sign), level);
    return;
  }

  // A token's login may wait at the reader's PIN pad: it runs off the window's thread, under
  // the busy cursor, with "Prekini" at hand.
  btn_sign->setEnabled(false);
  page_label->setCursor(Qt::BusyCursor);
  _log(QStringLiteral("Otvaram ključ na tokenu…"));
  if (const auto token = _token_state(); token && token->pin_pad)
    _log(QStringLiteral("Unesite PIN na čitaču kartica"));
  _signing_started(sign.cancel);
  _pending_level = level;
  _pending_sign = std::move(sign);
  // The previous opening has reported back (the Sign button was disabled while it ran).
  key_opener = std::make_unique<KeyOpener>(std::move(cert));
  connect(key_opener.get(), &KeyOpener::opened, this, &Mendrel::_key_opened, Qt::QueuedConnection);
  connect(key_opener.get(), &KeyOpener::failed, this, &Mendrel::_key_failed, Qt::QueuedConnection);
  key_opener->start();
}

void Mendrel::_key_opened() {
  if (!key_opener || !_pending_sign) return;
  key_opener->wait();
  pades_core::OpenedKey key = key_opener->take_key();
  pades_core::SignConfig sign = std::move(*_pending_sign);
  _pending_sign.reset();
  if (sign.cancel && sign.cancel->load()) {
    // "Prekini" while the key was opening: it is closed again, nothing else is asked.
    key.close();
    pades_core::wipe_secrets(sign);
    _sign_attempt_ended();
    _log(QStringLiteral("✖ Potpisivanje je prekinuto — potpisani fajl nije napravljen."));
    return;
  }
  _sign_with_key(std::move(key), std::move(sign), _pending_level);
}

void Mendrel::_key_failed(const QString& error_text) {
  if (!key_opener || !_pending_sign) return;
  key_opener->wait();
  const bool cancelled = _pending_sign->cancel && _pending_sign->cancel->load();
  pades_core::wipe_secrets(*_pending_sign);
  _pending_sign.reset();
  _sign_attempt_ended();
  if (cancelled) {
    _log(QStringLiteral("✖ Potpisivanje je prekinuto — potpisani fajl nije napravljen."));
    return;
  }
  const ErrorExplanation failure = _explain_token_failure(error_text);
  _log(QStringLiteral("✖ Token: ") + failure.text.section(QLatin1Char('\n'), 0, 0));
  dialogs().error(this, QStringLiteral("Token"), failure.text, failure.detail);
}

void Mendrel::_sign_attempt_ended() {
  _signing_ended();
  btn_sign->setEnabled(true);
  page_label->unsetCursor();
}

void Mendrel::_sign_with_key(pades_core::OpenedKey key, pades_core::SignConfig sign,
                             const QString& level) {
  // Every way out before the worker closes the key (its destructor) and wipes the password.
  struct WipeAtEnd {
    pades_core::SignConfig& sign;
    ~WipeAtEnd() { pades_core::wipe_secrets(sign); }
  } wipe_at_end{sign};

  const QString out_path = dialogs().save_file(this, QStringLiteral("Sačuvaj potpisani PDF"),
                                               _default_out(), QStringLiteral("PDF (*.pdf)"));
  if (out_path.isEmpty()) {
    _sign_attempt_ended();
    return;
  }

  if (same_file(out_path, pdf_path.value_or(QString()))) {
    _sign_attempt_ended();
    dialogs().message(this, QMessageBox::Warning, QStringLiteral("Izlazni fajl"),
                      QStringLiteral("Izlazni fajl je isti kao ulazni (otvoreni) PDF.\n\nIzaberi "
                                     "drugo ime — inače bi se otvoreni dokument oštetio pri "
                                     "upisu."));
    return;
  }
  if (QFileInfo::exists(out_path) && !writable_now(out_path)) {
    _sign_attempt_ended();
    dialogs().message(this, QMessageBox::Warning, QStringLiteral("Izlazni fajl"),
                      QStringLiteral("Izlazni fajl je zauzet ili zaključan (možda je otvoren u "
                                     "čitaču PDF-a).\n\nZatvori ga ili izaberi drugo ime, pa "
                                     "pokušaj ponovo."));
    return;
  }

  _remember_tsa(ed_tsa->text());
  _save_settings();

  btn_sign->setEnabled(false);
  page_label->setCursor(Qt::BusyCursor);
  _log(QStringLiteral("Potpisivanje (%1)… unesite PIN ako se zatraži.").arg(level));

  // The previous worker has finished (the Sign button was disabled while it ran); release it.
  if (worker) worker->wait();
  worker = std::make_unique<SignWorker>(*pdf_path, out_path, std::move(key), sign);
  connect(worker.get(), &SignWorker::ok, this, &Mendrel::_sign_ok, Qt::QueuedConnection);
  connect(worker.get(), &SignWorker::err, this, &Mendrel::_sign_err, Qt::QueuedConnection);
  connect(
      worker.get(), &SignWorker::warning, this,
      [this](const QString& text) { _log(QStringLiteral("⚠ Upozorenje: ") + text); },
      Qt::QueuedConnection);
  _signing_started(sign.cancel);
  worker->start();
}

QString Mendrel::_default_out() const {
  const QString path = pdf_path.value_or(QString());
  const qsizetype name_start = path.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype back = path.lastIndexOf(QLatin1Char('\\')) + 1;
  const qsizetype start = std::max(name_start, back);
  QString stem = path;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot > start) {
    // Only a dot with some character other than a dot before it in the file name.
    bool has_other = false;
    for (qsizetype i = start; i < dot; ++i)
      if (path[i] != QLatin1Char('.')) has_other = true;
    if (has_other) stem = path.left(dot);
  }
  return stem + QStringLiteral("_potpisan.pdf");
}

void Mendrel::_sign_ok(const QString& out_path) {
  _sign_attempt_ended();
  _log(QStringLiteral("✔ Uspješno potpisano: ") + out_path);
  const QString summary = _verify_summary(out_path);
  if (!summary.isEmpty()) _log(QString(summary).replace(QLatin1Char('\n'), QStringLiteral("  ")));
  const int chosen = dialogs().choose(this, QMessageBox::Information, QStringLiteral("Gotovo"),
                                      QStringLiteral("Dokument je potpisan:\n") + out_path, summary,
                                      {{QStringLiteral("Otvori u čitaču"), QMessageBox::AcceptRole},
                                       {QStringLiteral("Otvori ovdje"), QMessageBox::ActionRole},
                                       {QStringLiteral("Detalji…"), QMessageBox::ActionRole},
                                       {QStringLiteral("Zatvori"), QMessageBox::RejectRole}});
  switch (chosen) {
    case 0:
      _open_external(out_path);
      break;
    case 1:
      _load_pdf(out_path);
      break;
    case 2:
      show_signature_info(out_path);
      break;
    default:
      break;
  }
}

void Mendrel::_sign_err(const QString& error_text) {
  _sign_attempt_ended();
  if (_was_cancelled(error_text)) {
    // Asked for by the user: no error box, only the log says what happened.
    _log(QStringLiteral("✖ Potpisivanje je prekinuto — potpisani fajl nije napravljen."));
    return;
  }
  if (error_text.contains(QStringLiteral("CKR_FUNCTION_CANCELED (no signature PIN given)"))) {
    // The user closed the signature PIN prompt on purpose: no error box.
    _log(QStringLiteral("✖ Potpis je otkazan — PIN za potpis nije unesen."));
    return;
  }
  _log(QStringLiteral("✖ Greška: ") + error_text);
  const ErrorExplanation failure =
      rb_p11->isChecked() ? _explain_token_failure(error_text) : explain_error(error_text);
  dialogs().error(this, QStringLiteral("Greška pri potpisivanju"), failure.text, failure.detail);
}

QString Mendrel::_verify_summary(const QString& path) const {
  const auto signatures = _verify_document(path);
  if (!signatures || signatures->empty()) return {};
  QStringList lines;
  lines << QStringLiteral("Dokument sada sadrži %1:")
               .arg(QString::fromStdString(pades_core::record_count_words(*signatures)));
  for (const auto& sig : *signatures) {
    QString name = QString::fromStdString(sig.signer);
    if (name.isEmpty()) name = QString::fromStdString(sig.field);
    if (name.isEmpty()) name = QStringLiteral("(potpis)");
    // A document time-stamp is named as such, with its authority, never as a signer.
    if (pades_core::is_document_timestamp(sig))
      name = QStringLiteral("vremenski žig dokumenta, ") + name;
    QString line = QStringLiteral(" • ") + name;
    if (!sig.when.empty())
      line += QStringLiteral("  (") +
              QString::fromStdString(pades_core::signing_time_with_zone(sig)) + ")";
    const std::string verdict = pades_core::verdict_headline(sig);
    if (!verdict.empty()) line += QStringLiteral(" — ") + QString::fromStdString(verdict);
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}
