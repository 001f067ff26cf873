// The list of root certificate files the user trusts besides the system's: shown, with buttons
// to add (a PEM certificate file chosen in a file dialog) and to remove the selected one. The
// settings panel and the signature details show it; the window's settings are its store.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QListWidget;
class UserDialogs;

class TrustAnchorsBox : public QGroupBox {
  Q_OBJECT

 public:
  // Child objects are named `prefix` + "list", "add", "remove" (e.g. "list_trust",
  // "btn_trust_add", "btn_trust_remove" for the prefixes "list_trust"/"btn_trust").
  TrustAnchorsBox(const QString& list_name, const QString& button_prefix, UserDialogs& dialogs,
                  QWidget* parent);

  QStringList files() const;
  // Shows these files (no signal).
  void set_files(const QStringList& files);

 signals:
  // The user added or removed a file; `files` is the whole list now.
  void changed(const QStringList& files);

 private:
  void add();
  void remove_current();

  QListWidget* list_;
  UserDialogs& dialogs_;
};
