#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "support/bytes.h"

namespace fixtures {

// A pseudo-terminal whose slave side stands in for a serial port (open it by
// SlavePath()) and whose master side plays the bus. The slave's own descriptor
// is closed at once so the port under test is its only opener.
class PtyPair {
 public:
  PtyPair();  // throws when the system gives no pseudo-terminal
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  // Bytes onto the line, as a device would send them.
  void Write(const support::Bytes& bytes);

  // What the port under test wrote: waits up to `timeout` for `want` bytes.
  support::Bytes Read(std::size_t want, std::chrono::milliseconds timeout);

  // Drops what the port under test wrote so far, without waiting.
  void Drain();

  // The other end goes away, as when an adapter is unplugged.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace fixtures
