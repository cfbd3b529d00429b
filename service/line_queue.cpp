/*
 * One mutex guards the lines, their byte count and the closed flag; a condition variable wakes Pop
 * on a push or the close.
 */
#include "service/line_queue.h"

namespace service {

bool LineQueue::Push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    // Subtracting cannot wrap, as bytes_ stays within byteLimit_: with a limit of 100 and 90 held,
    // 10 bytes fit and 11 are dropped.
    if (closed_ || line.size() > byteLimit_ - bytes_) {
      ++dropped_;
      return false;
    }
    bytes_ += line.size();
    lines_.push_back(std::move(line));
  }
  changed_.notify_one();
  return true;
}

std::optional<std::string> LineQueue::Pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !lines_.empty() || closed_; });
  if (lines_.empty())
    return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  bytes_ -= line.size();
  return line;
}

void LineQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::uint64_t LineQueue::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace service
