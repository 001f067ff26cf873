// The key's opening off the window's thread: a token's login may wait for the user at the
// reader's PIN pad, and the window stays responsive meanwhile. Reports back with one queued
// signal; the opened key is then taken by the signing.
#pragma once

#include <QString>
#include <QThread>

#include "pades_core/pades_core.h"

class KeyOpener : public QThread {
  Q_OBJECT

 public:
  explicit KeyOpener(pades_core::CertConfig cert, QObject* parent = nullptr);
  // Waits for the opening; a key not taken is closed.
  ~KeyOpener() override;

  // After opened(): the key, once.
  pades_core::OpenedKey take_key() { return std::move(key_); }

 signals:
  void opened();
  void failed(const QString& error_text);

 protected:
  void run() override;

 private:
  pades_core::CertConfig cert_;
  pades_core::OpenedKey key_;
};
