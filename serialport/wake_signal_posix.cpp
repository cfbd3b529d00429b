#include "serialport/wake_signal_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serialport/system_error_posix.h"

namespace serialport::detail {

WakeSignal::~WakeSignal() {
  if (readFd_ >= 0)
    ::close(readFd_);
  if (writeFd_ >= 0)
    ::close(writeFd_);
}

WakeSignal::WakeSignal(WakeSignal&& other) noexcept
    : readFd_(std::exchange(other.readFd_, -1)), writeFd_(std::exchange(other.writeFd_, -1)) {}

support::Error WakeSignal::Open(const std::string& path) {
  int fds[2];
  // Non-blocking, so that Raise never waits on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return SystemError("open " + path + ": wake-up pipe", errno);
  readFd_ = fds[0];
  writeFd_ = fds[1];
  return {};
}

void WakeSignal::Raise() {
  const char byte = 1;
  // Nobody ever reads the pipe, so one byte keeps it readable; a full pipe
  // (EAGAIN) is readable already.
  while (::write(writeFd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace serialport::detail
