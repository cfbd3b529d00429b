#include "report/prometheus/snapshot.h"

#include <utility>

namespace report {

void MetricsSnapshot::Publish(std::string text) {
  auto next = std::make_shared<const std::string>(std::move(text));
  const std::lock_guard lock(mutex_);
  // `next` now holds the old text: it is freed after the lock is let go (or
  // later, by the last reader that still holds it).
  text_.swap(next);
}

std::shared_ptr<const std::string> MetricsSnapshot::Current() const {
  const std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace report
