/*
 * Serves reads and writes from queues that a test fills, with one mutex over the queues, the hook,
 * the records and the counters. ScriptRead wakes a Read that waits on an empty queue; Read works
 * on the front step and removes it once its error is reported or its bytes are used up. Write
 * records the frame, takes the next scripted outcome and then calls the hook.
 */
#include "tests/common/scripted_port.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace fixtures {

void ScriptedPort::ScriptRead(ReadStep step) {
  std::lock_guard lock(mutex_);
  reads_.push_back(std::move(step));
  changed_.notify_all();
}

void ScriptedPort::ScriptWrite(support::Error err) {
  std::lock_guard lock(mutex_);
  writeErrors_.push_back(std::move(err));
}

void ScriptedPort::OnWrite(std::function<void(const support::Bytes&)> hook) {
  std::lock_guard lock(mutex_);
  onWrite_ = std::move(hook);
}

std::vector<support::Bytes> ScriptedPort::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t ScriptedPort::ReadCalls() const {
  std::lock_guard lock(mutex_);
  return readCalls_;
}

std::size_t ScriptedPort::PendingReads() const {
  std::lock_guard lock(mutex_);
  return reads_.size();
}

int ScriptedPort::CloseCalls() const {
  std::lock_guard lock(mutex_);
  return closeCalls_;
}

support::Error ScriptedPort::Close() {
  std::lock_guard lock(mutex_);
  ++closeCalls_;
  if (closeCalls_ > 1)
    return support::Error("close: already closed");
  return {};
}

serialport::IoResult ScriptedPort::Read(std::span<std::uint8_t> buffer) {
  std::unique_lock lock(mutex_);
  ++readCalls_;
  if (reads_.empty())
    changed_.wait_for(lock, readTimeout_, [&] { return !reads_.empty(); });
  if (reads_.empty())
    return {};
  // The reference stays valid through the unlocked sleep because push_back on a deque does not
  // move its elements and only Read pops. A second reading thread would break that.
  ReadStep& step = reads_.front();
  if (step.delay > std::chrono::nanoseconds(0)) {
    const auto delay = step.delay;
    // Cleared so that bytes left for a later read come without a second delay.
    step.delay = std::chrono::nanoseconds(0);
    lock.unlock();
    std::this_thread::sleep_for(delay);
    lock.lock();
  }
  if (step.err) {
    serialport::IoResult result{0, step.err};
    reads_.pop_front();
    return result;
  }
  // A step of 10 bytes read into a buffer of 4 gives 4, 4 and 2, and is then removed.
  const std::size_t n = std::min(buffer.size(), step.data.size());
  std::copy_n(step.data.begin(), n, buffer.begin());
  step.data.erase(step.data.begin(), step.data.begin() + static_cast<std::ptrdiff_t>(n));
  if (step.data.empty())
    reads_.pop_front();
  return {n, {}};
}

serialport::IoResult ScriptedPort::Write(std::span<const std::uint8_t> bytes) {
  std::function<void(const support::Bytes&)> hook;
  support::Bytes frame(bytes.begin(), bytes.end());
  serialport::IoResult result{bytes.size(), {}};
  {
    std::lock_guard lock(mutex_);
    writes_.push_back(frame);
    if (!writeErrors_.empty()) {
      // An empty error scripts a success: it uses up its turn and leaves the result whole.
      if (writeErrors_.front())
        result = {0, writeErrors_.front()};
      writeErrors_.pop_front();
    }
    hook = onWrite_;
  }
  if (hook)
    hook(frame);
  return result;
}

}  // namespace fixtures
