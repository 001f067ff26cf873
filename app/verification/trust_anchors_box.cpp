#include "verification/trust_anchors_box.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/user_dialogs.h"

namespace {

// Only PEM certificates are read as anchors; anything else is refused when it is added. A
// certificate file is small: a larger one is not read through.
constexpr qint64 kMaxAnchorFile = 1 << 20;

bool is_pem_certificate(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(kMaxAnchorFile);
  return head.contains("-----BEGIN CERTIFICATE-----") && head.contains("-----END CERTIFICATE-----");
}

}  // namespace

TrustAnchorsBox::TrustAnchorsBox(const QString& list_name, const QString& button_prefix,
                                 UserDialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("Pouzdani korijenski certifikati (pored sistemskih)"), parent),
      list_(new QListWidget(this)),
      dialogs_(dialogs) {
  auto* row = new QHBoxLayout(this);
  list_->setObjectName(list_name);
  list_->setMaximumHeight(72);
  row->addWidget(list_, 1);
  auto* buttons = new QVBoxLayout();
  auto* btn_add = new QPushButton(QStringLiteral("Dodaj…"), this);
  btn_add->setObjectName(button_prefix + QStringLiteral("_add"));
  btn_add->setAutoDefault(false);
  auto* btn_remove = new QPushButton(QStringLiteral("Ukloni"), this);
  btn_remove->setObjectName(button_prefix + QStringLiteral("_remove"));
  btn_remove->setAutoDefault(false);
  buttons->addWidget(btn_add);
  buttons->addWidget(btn_remove);
  buttons->addStretch(1);
  row->addLayout(buttons);
  connect(btn_add, &QPushButton::clicked, this, &TrustAnchorsBox::add);
  connect(btn_remove, &QPushButton::clicked, this, &TrustAnchorsBox::remove_current);
}

QStringList TrustAnchorsBox::files() const {
  QStringList out;
  for (int row = 0; row < list_->count(); ++row) out << list_->item(row)->text();
  return out;
}

void TrustAnchorsBox::set_files(const QStringList& files) {
  list_->clear();
  list_->addItems(files);
}

void TrustAnchorsBox::add() {
  const QString file =
      dialogs_.open_file(window(), QStringLiteral("Pouzdani korijenski certifikat"), QString(),
                         QStringLiteral("Certifikati (*.pem *.crt *.cer);;Svi fajlovi (*)"));
  if (file.isEmpty() || !list_->findItems(file, Qt::MatchExactly).isEmpty()) return;
  if (!is_pem_certificate(file)) {
    dialogs_.message(window(), QMessageBox::Warning,
                     QStringLiteral("Pouzdani korijenski certifikat"),
                     QStringLiteral("Fajl '%1' nije certifikat u PEM obliku (tekst koji počinje sa "
                                    "\"-----BEGIN CERTIFICATE-----\"), pa nije dodat među "
                                    "pouzdane; izaberite korijenski certifikat izdavača u PEM "
                                    "obliku.")
                         .arg(QDir::toNativeSeparators(file)));
    return;
  }
  list_->addItem(file);
  emit changed(files());
}

void TrustAnchorsBox::remove_current() {
  const int row = list_->currentRow();
  if (row < 0) return;
  delete list_->takeItem(row);
  emit changed(files());
}
