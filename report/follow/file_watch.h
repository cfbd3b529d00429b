#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "report/follow/stop_request.h"

namespace report {

// Wakes a follower as soon as the file it follows, or the folder that holds
// its name, changes, so that it reads a line while it is fresh and is not
// a whole look's period late when a rotation empties the file. One source per
// platform: inotify on Linux, a change notification on Windows. Where the
// system gives neither (no inotify left, a network share) a wait lasts its
// whole time, and the follower finds changes by looking, as it always does.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches the file that the name stands for now: called once it has been
  // opened, and again after a rotation.
  void WatchFile();
  // Waits up to `timeout` for a change, or until a stop is requested.
  void Wait(std::chrono::milliseconds timeout, StopRequest& stop);

  struct State;  // the platform's own

 private:
  std::unique_ptr<State> state_;
};

}  // namespace report
