#include "signing/signature_pin_gate.h"

#include <QMetaObject>

std::optional<std::string> SignaturePinGate::request(
    const pades_core::SignaturePinRequest& request) {
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !window_) return std::nullopt;
  }
  // Queued, not blocking: the window may be closing and waiting for this thread.
  QMetaObject::invokeMethod(
      window_.data(),
      [self = shared_from_this(), answer, request] {
        std::optional<std::string> pin;
        if (!self->closed_now()) pin = self->ask_(request);
        std::lock_guard lock(self->mutex_);
        answer->pin = std::move(pin);
        answer->done = true;
        self->changed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return answer->done || closed_; });
  if (!answer->done) return std::nullopt;
  std::optional<std::string> pin = std::move(answer->pin);
  answer->pin.reset();
  return pin;
}

bool SignaturePinGate::closed_now() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void SignaturePinGate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}
