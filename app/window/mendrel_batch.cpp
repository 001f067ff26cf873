// Signing many documents at once: the "Potpiši više dokumenata…" button under the Sign button
// opens the batch dialog with the key, level, TSA, texts and rectangle of the main window.
#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "series/batch_sign_dialog.h"
#include "signing/signature_pin_gate.h"
#include "window/mendrel.h"

namespace {

// Indexed by the current row of cmb_level, so the order here must match the order of its entries.
const char* const kBatchLevels[] = {"B-B", "B-T", "B-LT", "B-LTA"};

}  // namespace

// Inserts directly after btn_sign. The constructor has already put the cancel button there, so
// that one moves down: with Sign at 4, cancel goes from 5 to 6 and this button takes 5.
void Mendrel::_add_batch_button() {
  QWidget* parent = btn_sign->parentWidget();
  auto* button = new QPushButton(QStringLiteral("Potpiši više dokumenata…"), parent);
  button->setObjectName(QStringLiteral("btn_sign_many"));
  button->setToolTip(QStringLiteral("Potpisuje listu PDF-ova istim ključem, uz jedan unos PIN-a."));
  if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr) {
    const int at = box->indexOf(btn_sign);
    box->insertWidget(at >= 0 ? at + 1 : box->count(), button);
  } else if (parent && parent->layout()) {
    parent->layout()->addWidget(button);
  }
  // _lock_signing_inputs disables the button through this pointer while a signing runs, and skips
  // it while null.
  btn_sign_many = button;
  connect(button, &QAbstractButton::clicked, this, [this] { sign_many_documents(); });
}

// Settles PIN, level and key in that order, and each refusal returns before the settings are saved
// or the dialog is built.
void Mendrel::sign_many_documents() {
  if (!_ensure_pin()) return;
  const int index = cmb_level->currentIndex();
  // A row outside 0 to 3, such as -1 when nothing is selected, falls back to entry 1, B-T.
  QString level = QString::fromLatin1(kBatchLevels[(index >= 0 && index <= 3) ? index : 1]);
  if (level != QLatin1String("B-B") && ed_tsa->text().trimmed().isEmpty()) {
    const auto answer = dialogs().question(
        this, QStringLiteral("Nedostaje TSA URL"),
        QStringLiteral("Nivo %1 zahtijeva TSA URL (kvalifikovani vremenski žig), a polje je "
                       "prazno.\n\nŽeliš li potpisati kao B-B (bez vremenskog žiga)?")
            .arg(level),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return;
    // The lower level then holds for the whole batch, not for a single document.
    level = QStringLiteral("B-B");
  }
  BatchSetup setup;
  try {
    setup.cert = _collect_cert();
  } catch (const std::exception& e) {
    dialogs().message(this, QMessageBox::Critical, QStringLiteral("Certifikat"),
                      QString::fromStdString(e.what()));
    return;
  }
  setup.token = setup.cert.mode == "pkcs11";
  if (setup.token) {
    // Kept in _pin_gate so that the destructor can close it. The callback below holds its own
    // shared reference, so the gate lives as long as any copy of the key configuration.
    _pin_gate = std::make_shared<SignaturePinGate>(
        this, [this](const pades_core::SignaturePinRequest& r) { return _ask_signature_pin(r); });
    setup.cert.ask_signature_pin = [gate = _pin_gate](const pades_core::SignaturePinRequest& r) {
      return gate->request(r);
    };
  }
  _remember_tsa(ed_tsa->text());
  _save_settings();

  setup.sign.pades_level = level.toStdString();
  setup.sign.tsa_url = ed_tsa->text().trimmed().toStdString();
  setup.sign.reason = ed_reason->text().trimmed().toStdString();
  setup.sign.location = ed_location->text().trimmed().toStdString();
  setup.sign.contact = ed_contact->text().trimmed().toStdString();
  std::vector<std::string> fields;
  for (const QString& key : stamp_fields()) fields.push_back(key.toStdString());
  setup.sign.stamp_fields = fields;
  setup.sign.stamp_labels_montenegrin = stamp_labels_montenegrin();
  setup.sign.network_timeout_s = network_timeout_s();
  // Both stay absent when no rectangle has been chosen in the main window.
  setup.rect_page = sig_page;
  setup.rect_box = sig_pdf_box;
  // These callbacks capture the window itself, which is the dialog's parent; the dialog is a local
  // object and is gone when this method returns.
  setup.log = [this](const QString& text) { _log(text); };
  setup.open_file = [this](const QString& path) { _open_external(path); };
  setup.show_details = [this](const QString& path) { show_signature_info(path); };

  BatchSignDialog dialog(std::move(setup), this);
  // Runs before exec, which blocks until the dialog closes, so a test has to arrange its steps
  // here.
  batch_dialog_hook(dialog);
  dialog.exec();
}
