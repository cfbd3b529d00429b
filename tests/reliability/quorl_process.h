#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/spawned_child.h"

namespace reliability {

// The built program run as a child, its log read line by line as it comes and
// handed to the test without being kept: a port that keeps failing logs
// without pause, far more than a test could hold. Only the last few lines are
// kept, for messages. Every wait is bounded; the child is killed and reaped at
// the end.
class QuorlProcess {
 public:
  using Clock = std::chrono::steady_clock;
  // Gets each log message without its time stamp and line break; true ends the pump.
  using OnLine = std::function<bool(std::string_view message)>;

  QuorlProcess(const std::string& path, const std::vector<std::string>& args)
      : child_(path, args) {}

  pid_t pid() const { return child_.pid(); }

  // Reads the log until `onLine` returns true (then true), or until `timeout`
  // passes or the child closes its standard error (then false).
  bool Pump(std::chrono::milliseconds timeout, const OnLine& onLine) {
    const auto deadline = Clock::now() + timeout;
    while (child_.errFd() >= 0) {
      if (TakeLines(onLine))
        return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      pollfd fds[2] = {{child_.errFd(), POLLIN, 0}, {child_.outFd(), POLLIN, 0}};
      if (::poll(fds, child_.outFd() >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0)
        continue;
      if (child_.outFd() >= 0 && fds[1].revents != 0 &&
          !ReadInto(child_.outFd(), stdoutBytes_, nullptr)) {
        child_.CloseOut();
      }
      if (fds[0].revents != 0 && !ReadInto(child_.errFd(), stderrBytes_, &partial_))
        child_.CloseErr();
    }
    return TakeLines(onLine);
  }

  // Reads and hands over the log for `period`; the child must still run after it.
  bool RunsFor(std::chrono::milliseconds period, const OnLine& onLine) {
    Pump(period, [&](std::string_view line) {
      onLine(line);
      return false;
    });
    return Running();
  }

  bool Running() { return !child_.Ended(); }

  // Waits for the child's end, reading its log meanwhile; false on timeout.
  bool WaitExit(std::chrono::milliseconds timeout, const OnLine& onLine) {
    const auto deadline = Clock::now() + timeout;
    while (!child_.Ended() || child_.errFd() >= 0) {
      if (Clock::now() >= deadline)
        return false;
      Pump(std::chrono::milliseconds(20), [&](std::string_view line) {
        onLine(line);
        return false;
      });
    }
    return true;
  }

  void Kill() { child_.Kill(); }

  // The exit status of a child that ended by itself; -1 otherwise (a signal, or still running).
  int ExitCode() const { return child_.ExitCode(); }
  std::uint64_t StdoutBytes() const { return stdoutBytes_; }
  // Lines that did not begin with the date and time: two lines run together.
  std::uint64_t UnstampedLines() const { return unstamped_; }
  std::uint64_t StderrBytes() const { return stderrBytes_; }

  // The last lines read, for a failure message.
  std::string Tail() const {
    std::string text;
    for (const std::string& line : tail_)
      text += line + "\n";
    return text;
  }

 private:
  static constexpr std::size_t kTailLines = 30;
  static constexpr std::size_t kStampLength = 20;  // "YYYY/MM/DD HH:MM:SS "

  // "YYYY/MM/DD HH:MM:SS ".
  static bool IsStamped(std::string_view line) {
    if (line.size() < kStampLength)
      return false;
    for (std::size_t i = 0; i < kStampLength; ++i) {
      const char want = "0000/00/00 00:00:00 "[i];
      if (want == '0' ? (line[i] < '0' || line[i] > '9') : line[i] != want)
        return false;
    }
    return true;
  }

  // False once the pipe has ended.
  static bool ReadInto(int fd, std::uint64_t& count, std::string* text) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      count += static_cast<std::uint64_t>(n);
      if (text)
        text->append(buf, static_cast<std::size_t>(n));
    }
    return n > 0 || (n < 0 && errno == EINTR);
  }

  // Hands over each complete line; true as soon as `onLine` does.
  bool TakeLines(const OnLine& onLine) {
    std::size_t from = 0;
    bool done = false;
    while (!done) {
      const std::size_t end = partial_.find('\n', from);
      if (end == std::string::npos)
        break;
      std::string_view line(partial_.data() + from, end - from);
      unstamped_ += IsStamped(line) ? 0 : 1;
      line.remove_prefix(std::min(line.size(), kStampLength));
      if (tail_.size() == kTailLines)
        tail_.pop_front();
      tail_.emplace_back(partial_.substr(from, end - from));
      done = onLine(line);
      from = end + 1;
    }
    partial_.erase(0, from);
    return done;
  }

  fixtures::SpawnedChild child_;
  std::uint64_t stdoutBytes_ = 0;
  std::uint64_t stderrBytes_ = 0;
  std::uint64_t unstamped_ = 0;
  std::string partial_;  // the log not yet handed over
  std::deque<std::string> tail_;
};

}  // namespace reliability
