/*
 * Swaps its own sink into the process logger on construction and puts the previous one back on
 * destruction. In between, a logged line goes through Take, which runs the hook, then stores the
 * message and wakes WaitFor under the mutex that the readers share.
 */
#include "tests/common/log_capture.h"

#include <utility>

#include "tests/common/log_stamp.h"

namespace fixtures {

LogCapture::LogCapture(OnMessage onMessage, Keep keep)
    : onMessage_(std::move(onMessage)), keep_(keep) {
  previous_ = support::ProcessLogger().SwapSink([this](std::string_view line) { Take(line); });
}

LogCapture::~LogCapture() {
  support::ProcessLogger().SwapSink(std::move(previous_));
}

void LogCapture::Take(std::string_view line) {
  const std::string_view message = LogMessage(line);
  const bool wellFormed = IsStamped(line) && line.ends_with('\n');
  // Runs before the mutex is taken, so the hook may call Lines() itself; its own message is not
  // among them yet.
  if (onMessage_)
    onMessage_(message);
  std::lock_guard lock(mutex_);
  malformed_ += wellFormed ? 0 : 1;
  if (keep_ == Keep::kAll)
    lines_.emplace_back(message);
  changed_.notify_all();
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::TakeLines() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

bool LogCapture::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so calling Lines() from it would deadlock.
  return changed_.wait_for(lock, timeout, [&] { return done(lines_); });
}

std::uint64_t LogCapture::MalformedLines() const {
  std::lock_guard lock(mutex_);
  return malformed_;
}

}  // namespace fixtures
