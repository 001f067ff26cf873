#include "window/mendrel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <exception>

#include "base/friendly_error.h"
#include "signing/presets.h"

namespace {

bool is_existing_file(const QString& path) {
  const QFileInfo info(path);
  return !path.isEmpty() && info.exists() && info.isFile();
}

QString cert_item_text(const pades_core::TokenCertInfo& cert) {
  if (!cert.cn.empty()) return QString::fromStdString(cert.cn);
  if (!cert.label.empty()) return QString::fromStdString(cert.label);
  if (!cert.id_hex.empty()) return QString::fromStdString(cert.id_hex).left(16);
  return QStringLiteral("(certifikat)");
}

}  // namespace

void Mendrel::_toggle_cert_mode() {
  const bool p11 = rb_p11->isChecked();
  box_p11->setVisible(p11);
  box_p12->setVisible(!p11);
}

void Mendrel::_apply_preset(const QString& name) { ed_lib->setText(preset_module_path(name)); }

void Mendrel::_add_found_presets() {
  // After the table's items, so stored choices and the table's order stay as they are.
  for (const QString& name : extra_preset_names())
    if (preset_found(name) && cmb_preset->findText(name, Qt::MatchExactly) < 0)
      cmb_preset->addItem(name);
}

std::optional<QString> Mendrel::_autodetect_middleware() {
  QStringList names;
  for (const auto& [name, path] : PKCS11_PRESETS()) names << name;
  names << extra_preset_names();
  for (const QString& name : names) {
    if (!preset_found(name)) continue;
    const int item = cmb_preset->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0) cmb_preset->setCurrentIndex(item);
    // Applied even when the name is not among the items, so the found module is used.
    _apply_preset(name);
    _log(QStringLiteral("Auto-detekcija middleware-a: ") + name);
    return name;
  }
  return std::nullopt;
}

void Mendrel::_browse_lib() {
  const QString path =
      dialogs().open_file(this, QStringLiteral("Izaberi PKCS#11 biblioteku"), QString(),
                          QStringLiteral("Biblioteke (*.dll *.so *.dylib);;Svi fajlovi (*)"));
  if (!path.isEmpty()) ed_lib->setText(path);
}

void Mendrel::_browse_p12() {
  const QString path = dialogs().open_file(this, QStringLiteral("Izaberi certifikat"), QString(),
                                           QStringLiteral("PKCS#12 (*.p12 *.pfx)"));
  if (!path.isEmpty()) ed_p12->setText(path);
}

bool Mendrel::_ensure_pin() {
  if (!rb_p11->isChecked()) return true;
  // The token's own word on its PIN comes before any PIN is asked for or sent.
  _final_pin_try_confirmed = false;
  const std::optional<pades_core::TokenState> state = _token_state();
  // On a PIN-pad reader the PIN is typed on the reader: the field is not needed.
  if (state && state->pin_pad) return true;
  if (state && state->pin_locked) {
    const ErrorExplanation locked = explain_error(QStringLiteral(
        "Pkcs11Error: C_Login: CKR_PIN_LOCKED (CKF_USER_PIN_LOCKED: no login was attempted)"));
    dialogs().error(this, QStringLiteral("Token"), locked.text, locked.detail);
    return false;
  }
  if (state && state->pin_final_try) {
    const auto answer = dialogs().question(
        this, QStringLiteral("Posljednji pokušaj PIN-a"),
        QStringLiteral("Token dozvoljava još samo JEDAN pokušaj PIN-a. Pogrešan PIN će ga "
                       "ZAKLJUČATI — otključava se samo PUK kodom.\n\nPokušati prijavu sada?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    _final_pin_try_confirmed = true;
  }
  if (!ed_pin->text().isEmpty()) return true;
  QString label = QStringLiteral("Unesi PIN tokena (potreban za pristup privatnom ključu):");
  if (state && state->pin_final_try)
    label += QStringLiteral("\n\nPAŽNJA: ovo je POSLJEDNJI pokušaj prije zaključavanja tokena.");
  else if (state && state->pin_count_low)
    label += QStringLiteral(
        "\n\nPažnja: token javlja da je PIN već pogrešno unošen — preostalo je malo pokušaja.");
  const std::optional<QString> pin = dialogs().password(this, QStringLiteral("PIN tokena"), label);
  if (!pin || pin->isEmpty()) return false;
  ed_pin->setText(*pin);
  return true;
}

std::optional<pades_core::TokenState> Mendrel::_token_state() const {
  const QString lib = ed_lib->text().trimmed();
  if (!is_existing_file(lib)) return std::nullopt;
  try {
    return pades_core::pkcs11_token_state(lib.toStdString(), _current_slot_index());
  } catch (const std::exception&) {
    // The listing or the signing that follows reports what is wrong with the token.
    return std::nullopt;
  }
}

void Mendrel::_forget_pin() { ed_pin->clear(); }

ErrorExplanation Mendrel::_explain_token_failure(const QString& error_text) {
  // Only the user PIN's own login: a wrong signature PIN was never kept anywhere.
  const bool wrong_pin = error_text.contains(QStringLiteral("C_Login: CKR_PIN_INCORRECT")) ||
                         error_text.contains(QStringLiteral("C_Login: CKR_PIN_LEN_RANGE")) ||
                         error_text.contains(QStringLiteral("C_Login: CKR_PIN_INVALID"));
  if (wrong_pin) _forget_pin();
  ErrorExplanation explained = explain_error(error_text);
  const bool any_pin_failure = error_text.contains(QStringLiteral("CKR_PIN_INCORRECT")) ||
                               error_text.contains(QStringLiteral("CKR_PIN_LEN_RANGE")) ||
                               error_text.contains(QStringLiteral("CKR_PIN_INVALID"));
  if (!any_pin_failure) return explained;
  const std::optional<pades_core::TokenState> state = _token_state();
  QString note;
  if (state && state->pin_locked)
    note = QStringLiteral("Token sada javlja da je PIN BLOKIRAN — deblokira se PUK kodom.");
  else if (state && state->pin_final_try)
    note = QStringLiteral("Token javlja da je preostao još samo JEDAN pokušaj PIN-a.");
  else if (state && state->pin_count_low)
    note = QStringLiteral("Token javlja da je preostalo malo pokušaja PIN-a.");
  if (note.isEmpty()) return explained;
  // As one more advice line under the others.
  const bool has_advice = explained.text.contains(QStringLiteral("\nŠta uraditi:\n"));
  explained.text += (has_advice ? QStringLiteral("\n  • ") : QStringLiteral("\n\n")) + note;
  return explained;
}

std::optional<std::string> Mendrel::_ask_signature_pin(
    const pades_core::SignaturePinRequest& request) {
  const std::optional<QString> pin = dialogs().password(
      this, QStringLiteral("PIN za potpis"),
      QStringLiteral("Ključ certifikata „%1“ na tokenu „%2“ traži poseban PIN za svaki "
                     "potpis.\nUnesi PIN za potpis:")
          .arg(QString::fromStdString(request.certificate),
               QString::fromStdString(request.token_label)));
  if (!pin || pin->isEmpty()) return std::nullopt;
  return pin->toStdString();
}

QString Mendrel::_middleware_hint() const {
  const QString preset = cmb_preset->currentText();
  if (preset.contains(QStringLiteral("SCInterface")) || preset.contains(QStringLiteral("lična")))
    return QStringLiteral(
        "Za LIČNU KARTU (MUP CG) treba middleware SCInterface (cv cryptovision).\nInstaliraj ga, "
        "pa izaberi DLL — tipično C:\\Windows\\System32\\cvP11eID.dll (dugme …).");
  if (preset.contains(QStringLiteral("SafeNet")))
    return QStringLiteral(
        "Za USB TOKEN (CoreIT / Pošta CG) treba SafeNet Authentication Client.\nInstaliraj ga, pa "
        "izaberi DLL — tipično C:\\Windows\\System32\\eTPKCS11.dll (dugme …).");
  return QStringLiteral(
      "Instaliraj odgovarajući middleware (SafeNet za token, SCInterface za ličnu kartu), pa "
      "izaberi tačan .dll dugmetom … .");
}

std::optional<std::vector<pades_core::SlotInfo>> Mendrel::load_slots() {
  const QString lib = ed_lib->text().trimmed();
  if (!is_existing_file(lib)) {
    dialogs().message(this, QMessageBox::Critical, QStringLiteral("Middleware nije pronađen"),
                      QStringLiteral("PKCS#11 biblioteka (DLL) nije pronađena na putanji:\n") +
                          (lib.isEmpty() ? QStringLiteral("(prazno)") : lib) +
                          QStringLiteral("\n\n") + _middleware_hint());
    return std::nullopt;
  }

  std::vector<pades_core::SlotInfo> found;
  try {
    found = pades_core::list_pkcs11_slots(lib.toStdString());
  } catch (const std::exception& e) {
    dialogs().message(this, QMessageBox::Critical, QStringLiteral("Slot"),
                      QStringLiteral("Ne mogu pročitati slotove:\n") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
  if (found.empty()) {
    dialogs().message(this, QMessageBox::Information, QStringLiteral("Slot"),
                      QStringLiteral("Nije nađen nijedan slot.\n\nProvjeri:\n• da je izabran "
                                     "middleware tvog tokena ili kartice;\n• da je čitač "
                                     "kartica ili token priključen i da mu svijetli lampica;\n"
                                     "• da su instalirani drajveri čitača."));
    return std::nullopt;
  }

  cmb_slot->clear();
  QStringList logged;
  int first_with_token = -1;
  for (const auto& slot : found) {
    const QString label = QString::fromStdString(slot.label);
    cmb_slot->addItem(QString::number(slot.index) + QStringLiteral(" — ") +
                          (label.isEmpty() ? QStringLiteral("(bez oznake)") : label) +
                          (slot.present ? QString() : QStringLiteral("  ✗")),
                      slot.index);
    if (slot.present && first_with_token < 0) first_with_token = cmb_slot->count() - 1;
    logged << QString::number(slot.index) + QLatin1Char(':') + label;
  }
  if (first_with_token >= 0) cmb_slot->setCurrentIndex(first_with_token);
  _log(QStringLiteral("Slotovi: ") + logged.join(QStringLiteral("; ")));

  if (first_with_token < 0)
    dialogs().message(
        this, QMessageBox::Warning, QStringLiteral("Slot"),
        QStringLiteral(
            "Middleware je učitan, ali nijedan slot ne sadrži token/karticu.\n\nProvjeri:\n• da "
            "je USB token ubačen ili lična karta u čitaču (čip prema kontaktima),\n• da uređaj "
            "vidi prateći alat (SafeNet Authentication Client Tools za token; SmartcardUtility "
            "za ličnu kartu),\n• da je izabran TAČAN middleware:\n   – USB token → SafeNet "
            "(eTPKCS11.dll)\n   – lična karta → SCInterface (cvP11eID.dll)"));
  return found;
}

std::optional<int> Mendrel::_current_slot_index() const {
  if (cmb_slot->currentIndex() < 0) return std::nullopt;
  bool ok = false;
  const int index = cmb_slot->currentData().toInt(&ok);
  if (!ok) return std::nullopt;
  return index;
}

void Mendrel::check_token() {
  if (cmb_slot->count() == 0 && !load_slots()) return;
  // Certificates are public objects: without a PIN the listing still finds them. A PIN the
  // token would refuse (blocked, last try not confirmed) is not sent.
  const bool pin_may_go = _ensure_pin();
  const std::optional<int> slot = _current_slot_index();
  const std::optional<pades_core::TokenState> token = _token_state();

  std::vector<pades_core::TokenCertInfo> certs;
  try {
    certs = pades_core::list_pkcs11_certs(ed_lib->text().trimmed().toStdString(), std::string(),
                                          pin_may_go ? ed_pin->text().toStdString() : std::string(),
                                          slot, _final_pin_try_confirmed);
  } catch (const std::exception& e) {
    const ErrorExplanation failure =
        _explain_token_failure(QString::fromStdString(pades_core::error_text(e)));
    dialogs().error(this, QStringLiteral("Token"), failure.text, failure.detail);
    return;
  }
  if (certs.empty()) {
    dialogs().message(this, QMessageBox::Information, QStringLiteral("Token"),
                      QStringLiteral("Nema certifikata na ovom slotu. Ako imaš više slotova, "
                                     "izaberi drugi (dugme ↻) i pokušaj ponovo."));
    return;
  }

  cmb_cert->clear();
  _chosen_token = token;
  QStringList texts;
  int signing = -1;
  for (const auto& cert : certs) {
    const QString text = cert_item_text(cert);
    cmb_cert->addItem(text, QVariant::fromValue(cert));
    if (signing < 0 && _is_signing_cert(text)) signing = cmb_cert->count() - 1;
    texts << text;
  }
  if (signing >= 0) cmb_cert->setCurrentIndex(signing);
  _log(QStringLiteral("Certifikati: ") + texts.join(QStringLiteral(", ")));

  QString summary = QStringLiteral("Pronađeno:\n• ") + texts.join(QStringLiteral("\n• "));
  if (signing >= 0 && certs.size() >= 2)
    summary += QStringLiteral(
        "\n\nZa potpis je izabran certifikat „POTPIS“. („IDENTITET“ služi za autentikaciju, ne "
        "za potpis.)");
  dialogs().message(this, QMessageBox::Information, QStringLiteral("Token"), summary);
}

pades_core::CertConfig Mendrel::_collect_cert() {
  pades_core::CertConfig cfg;
  if (!rb_p11->isChecked()) {
    const QString file = ed_p12->text().trimmed();
    if (!is_existing_file(file)) throw CollectCertError("PKCS#12 fajl nije pronađen.");
    cfg.mode = "pkcs12";
    cfg.pkcs12_file = file.toStdString();
    cfg.pkcs12_pass = ed_p12_pass->text().toStdString();
    return cfg;
  }

  const QString lib = ed_lib->text().trimmed();
  if (!is_existing_file(lib))
    throw CollectCertError(
        (QStringLiteral("PKCS#11 biblioteka (DLL) nije pronađena.\n\n") + _middleware_hint())
            .toStdString());
  if (cmb_slot->count() == 0) {
    // Its own boxes report what went wrong; the checks below decide whether signing goes on.
    try {
      load_slots();
    } catch (const std::exception&) {
    }
  }
  const std::optional<int> slot = _current_slot_index();
  if (!slot && cmb_slot->count() > 1)
    throw CollectCertError(
        "Postoji više slotova — izaberi slot iz liste (dugme ↻) pa pokušaj ponovo.");

  pades_core::TokenCertInfo chosen;
  const QVariant data = cmb_cert->currentData();
  if (cmb_cert->currentIndex() >= 0 &&
      data.metaType() == QMetaType::fromType<pades_core::TokenCertInfo>())
    chosen = data.value<pades_core::TokenCertInfo>();
  if (chosen.id_hex.empty() && chosen.label.empty())
    throw CollectCertError("Nije izabran certifikat — klikni „Provjeri token / nađi certifikate“.");

  cfg.mode = "pkcs11";
  cfg.pkcs11_lib = lib.toStdString();
  cfg.slot_index = slot;
  cfg.user_pin = ed_pin->text().toStdString();
  cfg.cert_id_hex = chosen.id_hex;
  cfg.cert_label = chosen.label;
  cfg.allow_final_pin_try = _final_pin_try_confirmed;
  // The certificate belongs to the token that was listed: a swapped one is refused.
  if (_chosen_token && !_chosen_token->serial.empty()) {
    cfg.token_serial = _chosen_token->serial;
    cfg.token_label = _chosen_token->label;
  }
  return cfg;
}
