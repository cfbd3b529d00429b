#include "serialport/device_handle_posix.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serialport/system_error_posix.h"

namespace serialport::detail {

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      driver_(other.driver_),
      exclusive_(std::exchange(other.exclusive_, false)),
      lowLatencySet_(std::exchange(other.lowLatencySet_, false)),
      exitRelease_(std::move(other.exitRelease_)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    driver_ = other.driver_;
    exclusive_ = std::exchange(other.exclusive_, false);
    lowLatencySet_ = std::exchange(other.lowLatencySet_, false);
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
  ListForExit();
  if (::ioctl(fd_, TIOCEXCL) != 0 && !IsNotSupported(errno)) {
    return SystemError("take exclusive use of " + path, errno);
  }
  return {};
}

support::Error DeviceHandle::RequestLowLatency(const std::string& path) {
  bool on = false;
  if (driver_->lowLatency(fd_, on) != 0) {
    return IsNotSupported(errno) ? support::Error()
                                 : SystemError("read driver settings of " + path, errno);
  }
  if (on)
    return {};  // as found, and so left
  if (driver_->setLowLatency(fd_, true) == 0) {
    lowLatencySet_ = true;
    ListForExit();
    return {};
  }
  // EPERM: some drivers let only an administrator write their settings back;
  // latency is a wish here, not a condition of opening.
  if (IsNotSupported(errno) || errno == EPERM)
    return {};
  return SystemError("set low-latency mode on " + path, errno);
}

support::Error DeviceHandle::Release() {
  if (fd_ < 0)
    return {};
  // Out of the exit list first: a release at exit under way ends before the
  // descriptor closes, so it never touches a descriptor reused meanwhile.
  exitRelease_.reset();
  GiveUp({fd_, driver_, exclusive_, lowLatencySet_});
  const int fd = std::exchange(fd_, -1);
  exclusive_ = false;
  lowLatencySet_ = false;
  // Linux frees the descriptor even when close reports an error; no retry.
  if (::close(fd) != 0)
    return SystemError("close", errno);
  return {};
}

void DeviceHandle::GiveUp(const Held& held) {
  if (held.lowLatencySet)
    held.driver->setLowLatency(held.fd, false);
  if (held.exclusive) {
    ::ioctl(held.fd, TIOCNXCL);
    ::flock(held.fd, LOCK_UN);
  }
}

void DeviceHandle::ListForExit() {
  exitRelease_ = std::make_unique<ExitRelease>(
      [held = Held{fd_, driver_, exclusive_, lowLatencySet_}] { GiveUp(held); });
}

}  // namespace serialport::detail
