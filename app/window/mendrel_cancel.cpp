// Stopping a running signing: the "Prekini" button under the Sign button, shown only while a
// signing runs, and the same stop when the window goes away during a signing. Meanwhile the
// status bar shows that the signing is alive, since a time-stamp or OCSP server may take long.
#include <QBoxLayout>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include "base/log.h"
#include "base/widgets.h"
#include "signing/existing_field_picker.h"
#include "signing/signature_pin_gate.h"
#include "window/mendrel.h"

void Mendrel::_add_cancel_button() {
  auto* button = new QPushButton(QStringLiteral("Prekini"), btn_sign->parentWidget());
  button->setObjectName(QStringLiteral("btn_cancel"));
  button->setToolTip(QStringLiteral("Prekida potpisivanje koje je u toku; ništa se ne upisuje."));
  button->setVisible(false);
  // Right under the Sign button when it sits in a box layout; otherwise in its parent's layout.
  QWidget* parent = btn_sign->parentWidget();
  if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr) {
    const int at = box->indexOf(btn_sign);
    box->insertWidget(at >= 0 ? at + 1 : box->count(), button);
  } else if (parent && parent->layout()) {
    parent->layout()->addWidget(button);
  }
  btn_cancel = button;
  connect(button, &QAbstractButton::clicked, this, [this] { cancel_signing(); });

  auto* busy = new QProgressBar(statusBar());
  busy->setObjectName(QStringLiteral("progress_signing"));
  busy->setRange(0, 0);  // moves without a measure: how long the servers take is unknown
  busy->setMaximumWidth(140);
  busy->setTextVisible(false);
  busy->setVisible(false);
  statusBar()->addPermanentWidget(busy);
}

void Mendrel::_signing_started(std::shared_ptr<std::atomic<bool>> cancel) {
  _cancel_signing = std::move(cancel);
  btn_cancel->setEnabled(true);
  btn_cancel->setVisible(true);
  if (auto* busy = findChild<QProgressBar*>(QStringLiteral("progress_signing"))) busy->show();
  statusBar()->showMessage(
      QStringLiteral("Potpisivanje u toku — čeka se ključ i, za B-T i više, server vremenskog "
                     "žiga, OCSP i CRL…"));
  _lock_signing_inputs(true);
}

void Mendrel::_signing_ended() {
  btn_cancel->setVisible(false);
  if (auto* busy = findChild<QProgressBar*>(QStringLiteral("progress_signing"))) busy->hide();
  statusBar()->clearMessage();
  _cancel_signing.reset();
  _lock_signing_inputs(false);
}

void Mendrel::_lock_signing_inputs(bool locked) {
  // Paging, zooming, the details and the log stay usable: they change nothing being signed.
  // The batch button would start a second signing.
  for (QWidget* input :
       {static_cast<QWidget*>(btn_open), static_cast<QWidget*>(rb_p11),
        static_cast<QWidget*>(rb_p12), box_p11, box_p12, static_cast<QWidget*>(cmb_level),
        static_cast<QWidget*>(cmb_existing_field), static_cast<QWidget*>(btn_sign_many)})
    if (input) input->setEnabled(!locked);
  page_label->set_drawing_allowed(!locked);
  // The details dialog's extension buttons follow this.
  emit signing_state_changed(locked);
}

bool Mendrel::cancel_signing() {
  if (!_cancel_signing || _cancel_signing->load()) return false;
  _cancel_signing->store(true);
  btn_cancel->setEnabled(false);
  _log(QStringLiteral("Prekidam potpisivanje…"));
  return true;
}

bool Mendrel::_was_cancelled(const QString& error_text) {
  return error_text.startsWith(QStringLiteral("SigningCancelled:"));
}
