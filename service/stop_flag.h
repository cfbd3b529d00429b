#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace service {

// A stop asked for from another thread (the service manager's, Ctrl-C's),
// which a wait ends at once.
class StopFlag {
 public:
  void Request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    changed_.notify_all();
  }

  bool Requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  // Waits up to `limit`; true when a stop was asked for.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requested_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace service
