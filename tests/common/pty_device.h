#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/bytes.h"

namespace fixtures {

// A bus device on the master side of a pseudo-terminal: it cuts what the
// port under test writes into requests of a fixed size and writes back
// whatever `answer` gives for each (nothing: it stays silent).
class PtyDevice {
 public:
  using Answer = std::function<support::Bytes(const support::Bytes& request)>;

  PtyDevice(int masterFd, std::size_t requestSize, Answer answer);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  std::vector<support::Bytes> Requests() const;

  // Waits until `count` requests have come in; false when `timeout` passed first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void Run();
  void Reply(const support::Bytes& reply);

  const int fd_;
  const std::size_t requestSize_;
  const Answer answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<support::Bytes> requests_;
  std::thread thread_;
};

}  // namespace fixtures
