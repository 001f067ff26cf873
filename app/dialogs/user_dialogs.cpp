#include "dialogs/user_dialogs.h"

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "base/open_external.h"
#include "dialogs/file_dialogs.h"

void centre_over_parent(QDialog& dialog) {
  QWidget* parent = dialog.parentWidget();
  if (parent == nullptr) return;
  const QWidget* owner = parent->window();
  QRect frame(QPoint(0, 0), dialog.size());
  frame.moveCenter(owner->frameGeometry().center());
  if (const QScreen* screen = owner->screen()) {
    const QRect free = screen->availableGeometry();
    frame.moveRight(std::min(frame.right(), free.right()));
    frame.moveBottom(std::min(frame.bottom(), free.bottom()));
    frame.moveLeft(std::max(frame.left(), free.left()));
    frame.moveTop(std::max(frame.top(), free.top()));
  }
  dialog.move(frame.topLeft());
}

void QtUserDialogs::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void QtUserDialogs::error(QWidget* parent, const QString& title, const QString& text,
                          const QString& detail) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
  if (!detail.isEmpty()) box.setDetailedText(detail);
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
  return run_file_dialog(parent, title, dir, filter, QFileDialog::AcceptOpen);
}

QString QtUserDialogs::save_file(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filter) {
  return run_file_dialog(parent, title, proposed, filter, QFileDialog::AcceptSave);
}

std::optional<QString> QtUserDialogs::password(QWidget* parent, const QString& title,
                                               const QString& label) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return text;
}

int QtUserDialogs::exec_dialog(QDialog* dialog) {
  // A dialog whose .ui file gives a position of its own would open there, not over the window.
  centre_over_parent(*dialog);
  return dialog->exec();
}

bool QtUserDialogs::open_external(const QString& path, QString* error) {
  return open_with_desktop(path, error);
}
