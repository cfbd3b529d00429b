#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "support/error.h"

namespace report {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT (on Windows Ctrl-C, Ctrl-Break and the
// console closing) turned into a request that the follower takes between two
// reads, so that it ends by itself, gives the terminal back and can still say
// what it read. While it is held, a write into a pipe with no reader fails
// rather than raising SIGPIPE. One source per platform; the handlers only
// note the request, all work is done by the follower.
//
// One at a time per process: the signals are the process's.
class StopRequest {
 public:
  // Takes the signals from here on; nothing when the system refused what it
  // needs (then `error` says why).
  static std::unique_ptr<StopRequest> Take(support::Error* error);
  ~StopRequest();  // gives them back
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool Requested();
  // Sleeps up to `timeout`, and no longer once a request has come.
  void Sleep(std::chrono::milliseconds timeout);
  // What a wait for input waits on beside the input to wake on a request: the
  // read end of a pipe on POSIX, an event's handle on Windows.
  std::intptr_t WaitHandle() const;

  struct State;  // the platform's own

 private:
  explicit StopRequest(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  bool requested_ = false;
};

}  // namespace report
