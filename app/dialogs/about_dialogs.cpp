#include "dialogs/about_dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QVBoxLayout>

#include "base/ui_loader.h"

namespace {
const QString kLicenseStyle = QStringLiteral(
    "font-family:Consolas,'Courier New',monospace;font-size:9pt;background:#FFFFFF;color:#222");
constexpr int kLogoHeight = 96;
}  // namespace

std::optional<QString> read_license_text(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error != nullptr) *error = file.errorString();
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (error != nullptr) *error = file.errorString();
    return std::nullopt;
  }
  // The decoder drops a leading byte order mark and turns invalid sequences into U+FFFD;
  // stateless, so a sequence cut off at the end is replaced too rather than held back.
  QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = decode(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QString license_fallback_text() {
  return QStringList{
      QStringLiteral("Tekstovi licenci nisu pronađeni pored programa."),
      QString(),
      QStringLiteral("Program koristi Qt pod LGPL v3, a ostale komponente pod dozvoljivim "
                     "licencama (MIT, BSD, Apache-2.0, OFL)."),
      QStringLiteral("Zvanični tekstovi:"),
      QStringLiteral("  https://www.gnu.org/licenses/lgpl-3.0.html"),
      QStringLiteral("  https://www.gnu.org/licenses/gpl-3.0.html"),
  }
      .join(QLatin1Char('\n'));
}

std::unique_ptr<QDialog> make_licenses_dialog(QWidget* parent, const QString& dir,
                                              std::function<void()> open_folder) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setWindowTitle(QStringLiteral("Licence"));
  dialog->resize(760, 620);
  auto* layout = new QVBoxLayout(dialog.get());
  auto* tabs = new QTabWidget(dialog.get());
  layout->addWidget(tabs);

  for (const LicenseFile& license : LICENSE_FILES) {
    const QString name = QString::fromLatin1(license.file_name);
    const QString path = QDir(dir).filePath(name);
    if (!QFileInfo::exists(path)) continue;
    QString error;
    const std::optional<QString> text = read_license_text(path, &error);
    auto* view = new QPlainTextEdit(dialog.get());
    view->setPlainText(text ? *text : QStringLiteral("Ne mogu pročitati %1:\n%2").arg(name, error));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setStyleSheet(kLicenseStyle);
    tabs->addTab(view, QString::fromUtf8(license.title));
  }
  if (tabs->count() == 0) {
    auto* view = new QPlainTextEdit(dialog.get());
    view->setPlainText(license_fallback_text());
    view->setReadOnly(true);
    tabs->addTab(view, QStringLiteral("Licence"));
  }

  auto* buttons = new QHBoxLayout();
  auto* open_button = new QPushButton(QStringLiteral("Otvori folder programa"), dialog.get());
  // Focus after a click must not make it the button that Enter presses: that stays "Zatvori".
  open_button->setAutoDefault(false);
  QObject::connect(open_button, &QPushButton::clicked, dialog.get(),
                   [open_folder = std::move(open_folder)] {
                     if (open_folder) open_folder();
                   });
  buttons->addWidget(open_button);
  buttons->addStretch();
  auto* close_button = new QPushButton(QStringLiteral("Zatvori"), dialog.get());
  close_button->setDefault(true);
  QObject::connect(close_button, &QPushButton::clicked, dialog.get(), &QDialog::accept);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
  return dialog;
}

std::unique_ptr<QDialog> make_about_dialog(QWidget* parent, const QString& dir,
                                           std::function<void()> show_licenses) {
  auto dialog = std::make_unique<QDialog>(parent);
  const QDir folder(dir);
  load_ui(folder.filePath(QStringLiteral("about.ui")), dialog.get());

  const QString logo_path = folder.filePath(QStringLiteral("logo_velmora.png"));
  auto* logo = dialog->findChild<QLabel*>(QStringLiteral("lbl_logo"));
  if (logo != nullptr && QFileInfo::exists(logo_path)) {
    const QPixmap pixmap(logo_path);
    if (!pixmap.isNull())
      logo->setPixmap(pixmap.scaledToHeight(kLogoHeight, Qt::SmoothTransformation));
  }
  if (auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("btnClose")))
    QObject::connect(close, &QAbstractButton::clicked, dialog.get(), &QDialog::accept);
  if (auto* license = dialog->findChild<QAbstractButton*>(QStringLiteral("btnLicense")))
    QObject::connect(license, &QAbstractButton::clicked, dialog.get(),
                     [show_licenses = std::move(show_licenses)] {
                       if (show_licenses) show_licenses();
                     });
  return dialog;
}
