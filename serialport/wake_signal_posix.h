#pragma once

#include <string>

#include "support/error.h"

namespace serialport::detail {

// A descriptor that poll() sees readable from the moment Raise is called, for
// good: a wait on the device that also waits on it ends when the stream wants
// the device back. A pipe, so that any POSIX system has it.
class WakeSignal {
 public:
  WakeSignal() = default;
  ~WakeSignal();
  WakeSignal(WakeSignal&& other) noexcept;
  WakeSignal& operator=(WakeSignal&&) = delete;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Makes the pipe; the error names `path`, the device it is for.
  support::Error Open(const std::string& path);

  int fd() const { return readFd_; }

  // Safe from any thread; raising it again changes nothing.
  void Raise();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace serialport::detail
