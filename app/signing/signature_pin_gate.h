// Hands the signing thread's request for a signature PIN (a key that demands its own PIN for
// every signature) to the window's thread, and waits there for the answer or for the window
// to close: a window that closes while a signing runs must not wait for a worker that waits
// for the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pades_core/records.h"

class SignaturePinGate : public std::enable_shared_from_this<SignaturePinGate> {
 public:
  using Ask = std::function<std::optional<std::string>(const pades_core::SignaturePinRequest&)>;

  // `ask` runs on the thread of `window`.
  SignaturePinGate(QObject* window, Ask ask) : window_(window), ask_(std::move(ask)) {}

  // On the signing thread: the PIN, or nothing when the user cancelled or the window closed.
  std::optional<std::string> request(const pades_core::SignaturePinRequest& request);

  // On the window's thread: every waiting and later request gets nothing.
  void close();

 private:
  bool closed_now();

  struct Answer {
    bool done = false;
    std::optional<std::string> pin;
  };

  QPointer<QObject> window_;
  Ask ask_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};
