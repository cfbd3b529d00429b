#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "tests/common/pty_pair.h"

namespace fixtures {

// A far end that stops taking bytes, as a serial-over-TCP gateway that stalls
// or a virtual port whose other side nobody reads: the queue from the port
// side of a pseudo-terminal to its far end, filled through a descriptor of
// the test's own, opened before the port under test (which then keeps every
// later opener out). Filled once, or kept full until Resume(): a port that
// drops what it left of a write makes room that is filled again at once.
class StalledLine {
 public:
  enum class Fill { kOnce, kKeepFull };

  // Throws when the port side cannot be opened.
  StalledLine(const PtyPair& pty, Fill fill);
  ~StalledLine();
  StalledLine(const StalledLine&) = delete;
  StalledLine& operator=(const StalledLine&) = delete;

  // The far end reads again, and drops what it reads (kKeepFull only).
  void Resume() { resumed_ = true; }

 private:
  // Writes until the queue takes no more; how much it took.
  std::size_t TopUp() const;
  void Run(const std::stop_token& stop) const;

  const int master_;
  int fd_ = -1;  // the port side, for writing
  std::atomic<bool> resumed_{false};
  std::jthread thread_;
};

}  // namespace fixtures
