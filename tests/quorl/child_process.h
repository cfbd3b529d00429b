#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/spawned_child.h"

namespace fixtures {

// A program run with its standard output and standard error in pipes. Every
// wait is bounded; a child still running at the end is killed and reaped.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // argv[0] is `path`, as a shell would pass it.
  ChildProcess(const std::string& path, const std::vector<std::string>& args)
      : child_(path, args) {}

  // Collects output until the child has ended; false when `timeout` passed first.
  bool WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!child_.Ended()) {
      if (Clock::now() >= deadline)
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    while (child_.outFd() >= 0 || child_.errFd() >= 0) {  // what it wrote just before it ended
      if (Clock::now() >= deadline)
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Collects output until standard error contains `text`; false on timeout.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || (child_.errFd() < 0 && child_.Ended()))
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Collects output for `period`; true when the child is still running after it.
  bool RunsFor(std::chrono::milliseconds period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) {
      if (child_.Ended())
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return !child_.Ended();
  }

  void Signal(int sig) { ::kill(child_.pid(), sig); }
  void Kill() { child_.Kill(); }

  // The exit status of a child that ended by itself; -1 otherwise.
  int ExitCode() const { return child_.ExitCode(); }
  // The signal that ended the child; 0 when none did, or when it was Kill().
  int EndSignal() const { return child_.EndSignal(); }
  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  void Pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{child_.outFd(), POLLIN, 0}, {child_.errFd(), POLLIN, 0}};
    if (child_.outFd() < 0 && child_.errFd() < 0) {
      std::this_thread::sleep_for(wait);
      return;
    }
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0)
      return;
    if (!Drain(fds[0], out_))
      child_.CloseOut();
    if (!Drain(fds[1], err_))
      child_.CloseErr();
  }

  // False once the pipe has ended.
  static bool Drain(const pollfd& p, std::string& into) {
    if (p.fd < 0 || p.revents == 0)
      return true;
    char buf[4096];
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n > 0)
      into.append(buf, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  }

  fixtures::SpawnedChild child_;
  std::string out_;
  std::string err_;
};

}  // namespace fixtures
