#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace report {

// The latest figures as text, replaced whole by the one who computes them and
// read whole by whoever serves them. A reader keeps the copy it took for as
// long as it needs it, so a slow client holds up neither the next Publish nor
// the other readers; the lock is held only to swap or copy a pointer.
class MetricsSnapshot {
 public:
  void Publish(std::string text);

  // The text last published; null before the first Publish.
  std::shared_ptr<const std::string> Current() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> text_;
};

}  // namespace report
