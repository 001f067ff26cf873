// The outputs of a series are moved into place on a thread of their own while the series signs
// the next documents: each output's sync to disk is waited for there, and a folder is synced
// once for all the outputs moved into it together, not once per document.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/pdf/atomic_output.h"

namespace pades_core {

class OutputCommitter {
 public:
  // Told on the committer's thread when an output is in place and durable (null) or why it is
  // not (its temporary file is gone then). Must not throw.
  using Done = std::function<void(std::exception_ptr failure)>;

  // `cancel` set: an output not yet moved into place is discarded as SigningCancelled.
  // At most `max_waiting` outputs wait; hand_over() blocks while that many do.
  OutputCommitter(const std::atomic<bool>* cancel, std::size_t max_waiting);
  // Moves what was handed over into place, then stops. Never throws.
  ~OutputCommitter();
  OutputCommitter(const OutputCommitter&) = delete;
  OutputCommitter& operator=(const OutputCommitter&) = delete;

  // An output whose last byte is written (finish_writing), and whom to tell.
  void hand_over(std::unique_ptr<engine::AtomicOutput> output, Done done);
  // Returns when every output handed over is in place or discarded and its Done told.
  void finish();

 private:
  struct Waiting {
    std::unique_ptr<engine::AtomicOutput> output;
    Done done;
  };
  void run();

  const std::atomic<bool>* cancel_;
  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> waiting_;
  std::size_t in_hand_ = 0;  // taken from waiting_, not yet told
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace pades_core
