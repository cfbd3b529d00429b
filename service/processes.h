#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "support/error.h"

namespace service {

// quorl.exe, started with its standard error on a pipe to the service.
class QuorlProcess {
 public:
  virtual ~QuorlProcess() = default;
  // Waits for bytes from its standard error; 0 once the pipe has ended
  // (quorl has ended) or failed.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // Ends it; from any thread, also once it has ended.
  virtual void End() = 0;
  // Waits for it to end; its exit status.
  virtual int Wait() = 0;
};

// quorl-report.exe --follow -, reading the lines the service hands it on
// its standard input.
class FollowerProcess {
 public:
  virtual ~FollowerProcess() = default;
  // Writes all of `bytes` to its standard input; an error once it has ended.
  virtual support::Error Write(std::string_view bytes) = 0;
  // Closes its standard input: it writes its last figures and ends.
  virtual void CloseInput() = 0;
  // Waits up to `limit` for it to end: its exit status, nothing when it
  // still runs.
  virtual std::optional<int> WaitFor(std::chrono::milliseconds limit) = 0;
  // Ends it at once; from any thread, also once it has ended.
  virtual void End() = 0;
};

// Starts the two programs, each as the service's settings say. One per
// platform; the tests give their own.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual std::unique_ptr<QuorlProcess> StartQuorl(support::Error* error) = 0;
  virtual std::unique_ptr<FollowerProcess> StartFollower(support::Error* error) = 0;
};

}  // namespace service
