// The bar above the page that tells at a glance whether the open document is signed and
// whether its signatures hold: grey while the signatures are verified, then green, yellow or
// red with the verdict in words, and a button that opens the signature details. Hidden for a
// document without signatures.
#pragma once

#include <QFrame>

#include "verification/document_verdict.h"

class QLabel;
class QPushButton;

class SignatureBanner : public QFrame {
  Q_OBJECT

 public:
  // The bar is named "banner_signatures", its text "lbl_banner", its button
  // "btn_banner_details".
  explicit SignatureBanner(QWidget* parent);

  // "Provjeravam potpise…".
  void show_working();
  // The verdict; hidden for a document without signatures (level None).
  void show_verdict(const DocumentVerdict& verdict);
  void hide_bar();

  // What the bar shows now: None while hidden.
  DocumentVerdict::Level level() const { return level_; }
  bool working() const { return working_; }
  QString text() const;

 signals:
  void details_requested();

 private:
  void paint_as(const char* background, const char* border, const char* ink);

  QLabel* label_;
  QPushButton* details_;
  DocumentVerdict::Level level_ = DocumentVerdict::Level::None;
  bool working_ = false;
};
