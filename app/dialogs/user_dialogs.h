// The one seam through which the main window and its dialogs talk to the user with modal
// boxes: message boxes, file and input dialogs, modal dialogs, and the desktop's "open with".
// The program uses QtUserDialogs; tests put in their own to answer without clicking.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A message box with one OK button: Information, Warning or Critical.
  virtual void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                       const QString& text) = 0;
  // A critical box whose text explains the failure in Montenegrin; `detail`, the library's own
  // words for it, is kept behind the box's "Detalji…" button (none when empty).
  virtual void error(QWidget* parent, const QString& title, const QString& text,
                     const QString& detail) = 0;
  // A question box; returns the button pressed (NoButton when closed).
  virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) = 0;
  // A box with buttons of our own, added in order; returns the index of the button clicked,
  // or -1 when the box was closed otherwise (Escape without a reject button, window frame).
  virtual int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text, const QString& informative,
                     const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons) = 0;
  // File dialogs; an empty text when cancelled.
  virtual QString open_file(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) = 0;
  virtual QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                            const QString& filter) = 0;
  // A text input with hidden echo; absent when cancelled.
  virtual std::optional<QString> password(QWidget* parent, const QString& title,
                                          const QString& label) = 0;
  // Runs a modal dialog (details, about, licences) and returns its result code; the real one
  // shows it centred over its parent's window.
  virtual int exec_dialog(QDialog* dialog) = 0;
  // Hands a file or folder to the desktop's default application. False with an error text
  // when that cannot be done.
  virtual bool open_external(const QString& path, QString* error) = 0;
};

// The real boxes and dialogs of Qt, and the desktop's shell.
class QtUserDialogs : public UserDialogs {
 public:
  void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
               const QString& text) override;
  void error(QWidget* parent, const QString& title, const QString& text,
             const QString& detail) override;
  QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton default_button) override;
  int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             const QString& informative,
             const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons) override;
  QString open_file(QWidget* parent, const QString& title, const QString& dir,
                    const QString& filter) override;
  QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                    const QString& filter) override;
  std::optional<QString> password(QWidget* parent, const QString& title,
                                  const QString& label) override;
  int exec_dialog(QDialog* dialog) override;
  bool open_external(const QString& path, QString* error) override;
};

// Moves `dialog` so that it stands centred over its parent's window, inside the screen's
// free area; a dialog without a parent stays where it is.
void centre_over_parent(QDialog& dialog);
