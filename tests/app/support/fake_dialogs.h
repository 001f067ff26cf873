// A UserDialogs for GUI tests: records every box and dialog the window shows and answers from
// queues that the test fills beforehand. An unexpected question fails loudly (NoButton and a
// record), so a test sees every interaction.
#pragma once

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "dialogs/user_dialogs.h"

struct ShownBox {
  QString kind;  // "information", "warning", "critical", "question", "choose", "open_file",
                 // "save_file", "password", "dialog", "open_external"
  QString title;
  QString text;
  QString informative;
  QStringList buttons;  // captions, for "choose"
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
  QString detail;  // the technical detail behind an error box's "Detalji…" button
};

class FakeDialogs : public UserDialogs {
 public:
  QList<ShownBox> shown;
  std::deque<QMessageBox::StandardButton> question_answers;
  std::deque<int> choose_answers;
  std::deque<QString> file_answers;  // for open_file and save_file
  std::deque<std::optional<QString>> password_answers;
  // Called with each modal dialog instead of running it; returns the result code.
  std::function<int(QDialog*)> on_dialog;
  // Called when the save dialog is asked, before its answer is taken from the queue.
  std::function<void()> on_save_file;
  QStringList opened_externally;
  bool open_external_ok = true;

  void message(QWidget*, QMessageBox::Icon icon, const QString& title,
               const QString& text) override {
    QString kind = icon == QMessageBox::Critical  ? "critical"
                   : icon == QMessageBox::Warning ? "warning"
                                                  : "information";
    shown.append({kind, title, text, {}, {}, QMessageBox::NoButton, {}});
  }
  void error(QWidget*, const QString& title, const QString& text, const QString& detail) override {
    shown.append({"critical", title, text, {}, {}, QMessageBox::NoButton, detail});
  }
  QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons,
                                       QMessageBox::StandardButton default_button) override {
    shown.append({"question", title, text, {}, {}, default_button, {}});
    if (question_answers.empty()) return QMessageBox::NoButton;
    auto a = question_answers.front();
    question_answers.pop_front();
    return a;
  }
  int choose(QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
             const QString& informative,
             const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons) override {
    QStringList captions;
    for (const auto& b : buttons) captions << b.first;
    shown.append({"choose", title, text, informative, captions, QMessageBox::NoButton, {}});
    if (choose_answers.empty()) return -1;
    int a = choose_answers.front();
    choose_answers.pop_front();
    return a;
  }
  QString open_file(QWidget*, const QString& title, const QString& dir,
                    const QString& filter) override {
    shown.append({"open_file", title, dir, filter, {}, QMessageBox::NoButton, {}});
    return next_file();
  }
  QString save_file(QWidget*, const QString& title, const QString& proposed,
                    const QString& filter) override {
    shown.append({"save_file", title, proposed, filter, {}, QMessageBox::NoButton, {}});
    if (on_save_file) on_save_file();
    return next_file();
  }
  std::optional<QString> password(QWidget*, const QString& title, const QString& label) override {
    shown.append({"password", title, label, {}, {}, QMessageBox::NoButton, {}});
    if (password_answers.empty()) return std::nullopt;
    const bool given = password_answers.front().has_value();
    const QString text = password_answers.front().value_or(QString());
    password_answers.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
  }
  int exec_dialog(QDialog* dialog) override {
    shown.append({"dialog", dialog->windowTitle(), {}, {}, {}, QMessageBox::NoButton, {}});
    return on_dialog ? on_dialog(dialog) : QDialog::Rejected;
  }
  bool open_external(const QString& path, QString* error) override {
    opened_externally << path;
    if (!open_external_ok && error) *error = QStringLiteral("test: hand-over refused");
    return open_external_ok;
  }

  // The boxes of one kind, in order.
  QList<ShownBox> of_kind(const QString& kind) const {
    QList<ShownBox> out;
    for (const auto& b : shown)
      if (b.kind == kind) out << b;
    return out;
  }

 private:
  QString next_file() {
    if (file_answers.empty()) return {};
    QString a = file_answers.front();
    file_answers.pop_front();
    return a;
  }
};
