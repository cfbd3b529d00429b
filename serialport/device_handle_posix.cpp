#include "serialport/device_handle_posix.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serialport/system_error_posix.h"

namespace serialport::detail {

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), exclusive_(std::exchange(other.exclusive_, false)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    exclusive_ = std::exchange(other.exclusive_, false);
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
  if (::ioctl(fd_, TIOCEXCL) != 0 && !IsNotSupported(errno)) {
    return SystemError("take exclusive use of " + path, errno);
  }
  return {};
}

support::Error DeviceHandle::Release() {
  if (fd_ < 0)
    return {};
  if (exclusive_) {
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
  }
  const int fd = std::exchange(fd_, -1);
  exclusive_ = false;
  // Linux frees the descriptor even when close reports an error; no retry.
  if (::close(fd) != 0)
    return SystemError("close", errno);
  return {};
}

}  // namespace serialport::detail
