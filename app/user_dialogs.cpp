#include "user_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "open_external.h"

void QtUserDialogs::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

QMessageBox::StandardButton QtUserDialogs::question(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
  return QMessageBox::question(parent, title, text, buttons, default_button);
}

int QtUserDialogs::choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                          const QString& text, const QString& informative,
                          const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  QList<QAbstractButton*> added;
  for (const auto& [caption, role] : buttons) added.append(box.addButton(caption, role));
  box.exec();
  return static_cast<int>(added.indexOf(box.clickedButton()));
}

QString QtUserDialogs::open_file(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) {
  // Qt's own dialog, not the desktop's: its texts are the program's Montenegrin ones.
  return QFileDialog::getOpenFileName(parent, title, dir, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

QString QtUserDialogs::save_file(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

std::optional<QString> QtUserDialogs::password(QWidget* parent, const QString& title,
                                               const QString& label) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return text;
}

int QtUserDialogs::exec_dialog(QDialog* dialog) { return dialog->exec(); }

bool QtUserDialogs::open_external(const QString& path, QString* error) {
  return open_with_desktop(path, error);
}
