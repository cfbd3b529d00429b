#pragma once

#include <memory>
#include <string>

#include "serialport/exit_release.h"
#include "serialport/posix_driver.h"
#include "support/error.h"

namespace serialport::detail {

// An open device descriptor. Releasing it puts back what the open changed in
// the driver and gives up exclusive use before the descriptor is closed, so
// the port is free for the next opener at once and its driver as it was
// found; so does a release at exit (ReleasePortsForExit), descriptor aside.
class DeviceHandle {
 public:
  DeviceHandle() = default;
  // `driver` must outlive the handle.
  explicit DeviceHandle(int fd, const DriverCalls& driver = SystemDriverCalls())
      : fd_(fd), driver_(&driver) {}
  ~DeviceHandle() { Release(); }
  DeviceHandle(DeviceHandle&& other) noexcept;
  DeviceHandle& operator=(DeviceHandle&& other) noexcept;
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  const DriverCalls& Driver() const { return *driver_; }

  // Takes the port for this descriptor alone: a lock that holds against every
  // other opener, and the terminal's exclusive mode, which an administrator's
  // open would pass over on its own.
  support::Error TakeExclusiveUse(const std::string& path);

  // Asks the driver to hand received bytes over at once instead of batching
  // them (on USB adapters this shortens their latency timer too), to be put
  // back at release. Drivers without the feature are fine.
  support::Error RequestLowLatency(const std::string& path);

  // Puts the driver back, gives up exclusive use and closes; the error is
  // that of close(2).
  support::Error Release();

 private:
  // What a release gives up, for the exit list: it may not point at the
  // handle, which moves.
  struct Held {
    int fd = -1;
    const DriverCalls* driver = nullptr;
    bool exclusive = false;
    bool lowLatencySet = false;
  };
  static void GiveUp(const Held& held);
  void ListForExit();

  int fd_ = -1;
  const DriverCalls* driver_ = &SystemDriverCalls();
  bool exclusive_ = false;
  bool lowLatencySet_ = false;  // by this handle: undone at release
  std::unique_ptr<ExitRelease> exitRelease_;
};

}  // namespace serialport::detail
