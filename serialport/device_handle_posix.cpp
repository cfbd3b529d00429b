#include "serialport/device_handle_posix.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serialport/system_error_posix.h"

namespace serialport::detail {

namespace {

// What every other opener is kept off by; the descriptor itself stays.
void GiveUpExclusiveUse(int fd) {
  ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
}

}  // namespace

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      exclusive_(std::exchange(other.exclusive_, false)),
      exitRelease_(std::move(other.exitRelease_)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    exclusive_ = std::exchange(other.exclusive_, false);
    exitRelease_ = std::move(other.exitRelease_);
  }
  return *this;
}

support::Error DeviceHandle::TakeExclusiveUse(const std::string& path) {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return support::Error("lock " + path + ": the port is in use by another opener");
    }
    return SystemError("lock " + path, errno);
  }
  exclusive_ = true;
  exitRelease_ = std::make_unique<ExitRelease>([fd = fd_] { GiveUpExclusiveUse(fd); });
  if (::ioctl(fd_, TIOCEXCL) != 0 && !IsNotSupported(errno)) {
    return SystemError("take exclusive use of " + path, errno);
  }
  return {};
}

support::Error DeviceHandle::Release() {
  if (fd_ < 0)
    return {};
  // Out of the exit list first: an exit release under way ends before the
  // descriptor closes, so it never touches a descriptor reused meanwhile.
  exitRelease_.reset();
  if (exclusive_)
    GiveUpExclusiveUse(fd_);
  const int fd = std::exchange(fd_, -1);
  exclusive_ = false;
  // Linux frees the descriptor even when close reports an error; no retry.
  if (::close(fd) != 0)
    return SystemError("close", errno);
  return {};
}

}  // namespace serialport::detail
