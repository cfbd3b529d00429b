#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "serialport/port.h"
#include "support/bytes.h"

namespace fixtures {

// One read's outcome: after `delay`, either the error or the bytes (possibly
// none: a quiet read). Bytes that do not fit the caller's buffer stay for the
// next read, as in a real port's input queue.
struct ReadStep {
  std::chrono::nanoseconds delay{0};
  support::Bytes data;
  support::Error err;
};

// A PortStream that follows a script. With the script used up, a read waits up
// to the read timeout for a new step and otherwise returns 0 (a quiet line).
// Thread-safe: one thread may read while another writes or scripts more.
class ScriptedPort final : public serialport::PortStream {
 public:
  explicit ScriptedPort(std::chrono::nanoseconds readTimeout = std::chrono::milliseconds(5))
      : readTimeout_(readTimeout) {}

  void ScriptRead(ReadStep step);

  // Outcomes of the next writes, in order; once used up, writes succeed whole.
  void ScriptWrite(support::Error err);

  // Called with every written frame, outside the port's lock (for tests that
  // play a device answering writes).
  void OnWrite(std::function<void(const support::Bytes&)> hook);

  std::vector<support::Bytes> Writes() const;
  std::size_t ReadCalls() const;
  // Steps not yet consumed (a leftover partial step counts as one).
  std::size_t PendingReads() const;
  int CloseCalls() const;

  support::Error Close() override;
  serialport::IoResult Read(std::span<std::uint8_t> buffer) override;
  serialport::IoResult Write(std::span<const std::uint8_t> bytes) override;

 private:
  const std::chrono::nanoseconds readTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ReadStep> reads_;
  std::deque<support::Error> writeErrors_;
  std::function<void(const support::Bytes&)> onWrite_;
  std::vector<support::Bytes> writes_;
  std::size_t readCalls_ = 0;
  int closeCalls_ = 0;
};

}  // namespace fixtures
