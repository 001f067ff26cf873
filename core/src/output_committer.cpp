#include "src/output_committer.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pdf/durable_file.h"
#include "pades_core/errors.h"

namespace pades_core {

OutputCommitter::OutputCommitter(const std::atomic<bool>* cancel, std::size_t max_waiting)
    : cancel_(cancel), max_waiting_(std::max<std::size_t>(1, max_waiting)) {
  thread_ = std::thread([this] { run(); });
}

OutputCommitter::~OutputCommitter() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OutputCommitter::hand_over(std::unique_ptr<engine::AtomicOutput> output, Done done) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < max_waiting_; });
  waiting_.push_back({std::move(output), std::move(done)});
  lock.unlock();
  changed_.notify_all();
}

void OutputCommitter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.empty() && in_hand_ == 0; });
}

void OutputCommitter::run() {
  for (;;) {
    std::deque<Waiting> taken;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      taken.swap(waiting_);
      in_hand_ = taken.size();
    }
    changed_.notify_all();

    // Every output is moved, then each folder synced once; only then is anyone told.
    std::vector<std::exception_ptr> failures(taken.size());
    std::set<std::string> folders;
    for (std::size_t i = 0; i < taken.size(); ++i) {
      try {
        if (cancel_ != nullptr && cancel_->load())
          throw SigningCancelled("Potpisivanje je prekinuto.");
        taken[i].output->commit(engine::AtomicOutput::FolderSync::ByCaller);
        folders.insert(taken[i].output->folder());
      } catch (...) {
        failures[i] = std::current_exception();
      }
      // A failed output's temporary file goes now.
      if (failures[i]) taken[i].output.reset();
    }
    for (const std::string& folder : folders) engine::sync_folder(folder);
    for (std::size_t i = 0; i < taken.size(); ++i) taken[i].done(failures[i]);

    {
      std::lock_guard lock(mutex_);
      in_hand_ = 0;
    }
    changed_.notify_all();
  }
}

}  // namespace pades_core
