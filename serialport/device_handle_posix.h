#pragma once

#include <memory>
#include <string>

#include "serialport/exit_release.h"
#include "support/error.h"

namespace serialport::detail {

// An open device descriptor. Releasing it gives up exclusive use before the
// descriptor is closed, so the port is free for the next opener at once; so
// does a release at exit (ReleasePortsForExit) while exclusive use is held.
class DeviceHandle {
 public:
  DeviceHandle() = default;
  explicit DeviceHandle(int fd) : fd_(fd) {}
  ~DeviceHandle() { Release(); }
  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Takes the port for this descriptor alone: a lock that holds against every
  // other opener, and the terminal's exclusive mode, which an administrator's
  // open would pass over on its own.
  support::Error TakeExclusiveUse(const std::string& path);

  // Gives up exclusive use and closes; the error is that of close(2).
  support::Error Release();

 private:
  int fd_ = -1;
  bool exclusive_ = false;
  std::unique_ptr<ExitRelease> exitRelease_;  // while exclusive_
};

}  // namespace serialport::detail
