#pragma once

#include <functional>

namespace serialport {

// For a process about to end: gives up, on every port it holds, what keeps
// other programs off the port (exclusive use, locks, lock files), as Close
// would. The descriptors stay open for the system to close as the process
// ends, so that calls under way on other threads go on undisturbed and end in
// no error. Safe from any thread; each port is given up once, what was taken
// last first.
void ReleasePortsForExit();

namespace detail {

// How to give up one held port at exit, registered for as long as this lives.
// Destroying it waits for a release at exit that is running it, so whatever
// `release` uses may go once the destructor has returned.
class ExitRelease {
 public:
  explicit ExitRelease(std::function<void()> release);
  ~ExitRelease();
  ExitRelease(const ExitRelease&) = delete;
  ExitRelease& operator=(const ExitRelease&) = delete;

 private:
  friend void serialport::ReleasePortsForExit();

  std::function<void()> release_;
  bool done_ = false;  // guarded by the registry's lock
};

}  // namespace detail
}  // namespace serialport
