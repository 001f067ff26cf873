#include "window/mendrel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <exception>

namespace {

// The history and the chosen stamp items are lists; a store may hand back one text (a list
// of one entry written by the native format), an empty text, or nothing.
QStringList list_value(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  const int type = value.typeId();
  if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
    return value.toStringList();
  if (type == QMetaType::QString || type == QMetaType::QByteArray) {
    const QString text = value.toString();
    return text.isEmpty() ? QStringList() : QStringList{text};
  }
  return {};
}

// A text key read back as a list (a hand-edited value with commas) is taken as the text that
// was meant; a value of another kind counts as absent.
QString text_value(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  const int type = value.typeId();
  if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
    return value.toStringList().join(QStringLiteral(", "));
  if (value.canConvert<QString>()) return value.toString();
  return {};
}

constexpr int kLevelCount = 4;
constexpr int kLevelBT = 1;
constexpr int kTsaHistoryMax = 8;
constexpr int kNetworkTimeoutDefault = 60;
constexpr int kNetworkTimeoutMin = 5;
constexpr int kNetworkTimeoutMax = 600;

}  // namespace

QStringList Mendrel::stamp_fields() const {
  const QVariant stored = settings->value(QStringLiteral("stamp_fields"));
  QStringList chosen;
  if (stored.isValid()) {
    for (const QString& key : list_value(stored))
      for (const auto& field : pades_core::STAMP_FIELDS)
        if (key == QString::fromUtf8(field.key.data(), field.key.size())) chosen << key;
  }
  if (chosen.isEmpty())
    for (const auto key : pades_core::STAMP_FIELDS_DEFAULT)
      chosen << QString::fromUtf8(key.data(), key.size());
  return chosen;
}

bool Mendrel::stamp_labels_montenegrin() const {
  return settings->value(QStringLiteral("stamp_labels_montenegrin"), false).toBool();
}

int Mendrel::network_timeout_s() const {
  bool ok = false;
  const int seconds = settings->value(QStringLiteral("network_timeout_s")).toInt(&ok);
  return ok && seconds >= kNetworkTimeoutMin && seconds <= kNetworkTimeoutMax
             ? seconds
             : kNetworkTimeoutDefault;
}

QStringList Mendrel::trust_files() const {
  return list_value(settings->value(QStringLiteral("trust_files")));
}

void Mendrel::set_trust_files(const QStringList& files) {
  settings->setValue(QStringLiteral("trust_files"), files);
  settings->sync();
  if (box_trust && box_trust->files() != files) box_trust->set_files(files);
  _log(QStringLiteral("Pouzdani korijenski certifikati: ") +
       (files.isEmpty() ? QStringLiteral("samo sistemski") : files.join(QStringLiteral(", "))));
  // The bar's verdict follows the roots the user trusts.
  if (doc) _verify_for_banner();
}

void Mendrel::_setup_trust_box() {
  // Below the signature's settings in the side panel; every verification of the window uses
  // this list (the signature details show and edit the same one).
  box_trust = new TrustAnchorsBox(QStringLiteral("list_trust_settings"),
                                  QStringLiteral("btn_trust_settings"), dialogs(), this);
  box_trust->setObjectName(QStringLiteral("box_trust"));
  box_trust->set_files(trust_files());
  auto* side = findChild<QVBoxLayout*>(QStringLiteral("layout_side"));
  auto* signature = findChild<QWidget*>(QStringLiteral("box_signature"));
  const int at = side && signature ? side->indexOf(signature) : -1;
  if (side) side->insertWidget(at < 0 ? side->count() : at + 1, box_trust);
  connect(box_trust, &TrustAnchorsBox::changed, this,
          [this](const QStringList& files) { set_trust_files(files); });
}

void Mendrel::_setup_tsa_completer() {
  _tsa_completer = new QCompleter(this);
  _tsa_completer->setCaseSensitivity(Qt::CaseInsensitive);
  ed_tsa->setCompleter(_tsa_completer);
  _refresh_tsa_completer();
}

void Mendrel::_refresh_tsa_completer() {
  // A model parented to the completer is deleted by it when the next one is set.
  _tsa_completer->setModel(new QStringListModel(_tsa_history, _tsa_completer));
}

void Mendrel::_remember_tsa(const QString& url) {
  const QString address = url.trimmed();
  if (address.isEmpty()) return;
  QStringList history{address};
  for (const QString& old : std::as_const(_tsa_history))
    if (old != address) history << old;
  _tsa_history = history.mid(0, kTsaHistoryMax);
  _refresh_tsa_completer();
}

bool Mendrel::_load_settings() {
  if (!settings->contains(QStringLiteral("preset"))) return false;

  const int preset = cmb_preset->findText(text_value(settings->value(QStringLiteral("preset"))),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (preset >= 0) cmb_preset->setCurrentIndex(preset);
  _apply_preset(cmb_preset->currentText());

  const QString lib = text_value(settings->value(QStringLiteral("lib")));
  if (!lib.isEmpty()) ed_lib->setText(lib);

  ed_tsa->setText(text_value(settings->value(QStringLiteral("tsa"))));
  ed_reason->setText(text_value(settings->value(QStringLiteral("reason"))));
  if (settings->contains(QStringLiteral("location")))
    ed_location->setText(text_value(settings->value(QStringLiteral("location"))));
  ed_contact->setText(text_value(settings->value(QStringLiteral("contact"))));

  bool level_ok = false;
  const int level = settings->value(QStringLiteral("level"), 0).toInt(&level_ok);
  // A level the box does not hold would leave signing without a level: B-T stands in.
  if (level_ok) cmb_level->setCurrentIndex(level >= 0 && level < kLevelCount ? level : kLevelBT);

  if (settings->value(QStringLiteral("p12mode"), false).toBool()) rb_p12->setChecked(true);
  ed_p12->setText(text_value(settings->value(QStringLiteral("p12"))));
  _toggle_cert_mode();

  _tsa_history = list_value(settings->value(QStringLiteral("tsa_history")));
  _refresh_tsa_completer();
  return true;
}

void Mendrel::_save_settings() {
  settings->setValue(QStringLiteral("preset"), cmb_preset->currentText());
  settings->setValue(QStringLiteral("lib"), ed_lib->text());
  settings->setValue(QStringLiteral("tsa"), ed_tsa->text());
  settings->setValue(QStringLiteral("reason"), ed_reason->text());
  settings->setValue(QStringLiteral("location"), ed_location->text());
  settings->setValue(QStringLiteral("contact"), ed_contact->text());
  settings->setValue(QStringLiteral("level"), cmb_level->currentIndex());
  settings->setValue(QStringLiteral("p12mode"), rb_p12->isChecked());
  settings->setValue(QStringLiteral("p12"), ed_p12->text());
  settings->setValue(QStringLiteral("tsa_history"), _tsa_history);
  settings->sync();
}

void Mendrel::closeEvent(QCloseEvent* event) {
  try {
    _save_settings();
  } catch (const std::exception&) {
    // The window closes whatever happened to the settings.
  }
  QMainWindow::closeEvent(event);
}
