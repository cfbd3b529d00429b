#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"

extern char** environ;

namespace bussim_test {

using SteadyTime = std::chrono::steady_clock::time_point;

// The real bussim binary, started with a log file of its own; the first line
// of its standard output names the port.
class BusSimProcess {
 public:
  explicit BusSimProcess(std::vector<std::string> args) {
    static int serial = 0;
    logPath_ = std::string(::testing::TempDir()) + "bussim_" + std::to_string(::getpid()) + "_" +
               std::to_string(++serial) + ".log";
    args.insert(args.begin(), {BUSSIM_PATH, "--log", logPath_});
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, BUSSIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
    if (rc != 0)
      throw std::runtime_error("cannot start " BUSSIM_PATH);
    portPath_ = ReadFirstLine(std::chrono::seconds(20));
  }

  ~BusSimProcess() {
    if (pid_ > 0)
      Stop(SIGKILL);
    if (stdout_ >= 0)
      ::close(stdout_);
    std::remove(logPath_.c_str());
  }
  BusSimProcess(const BusSimProcess&) = delete;
  BusSimProcess& operator=(const BusSimProcess&) = delete;

  const std::string& PortPath() const { return portPath_; }

  std::string Log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Sends `sig` and waits; the exit status, or -1 when it did not exit normally.
  int Stop(int sig) {
    if (pid_ <= 0)
      return -1;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string ReadFirstLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      char c;
      if (::read(stdout_, &c, 1) != 1)
        break;
      if (c == '\n')
        return line;
      line += c;
    }
    throw std::runtime_error("bussim printed no port path");
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string logPath_;
  std::string portPath_;
};

// The test's side of the line: the simulator's slave opened raw, as a port.
class RawPort {
 public:
  explicit RawPort(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
      throw std::runtime_error("cannot open " + path);
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~RawPort() { Close(); }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  void Close() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

  void Write(const support::Bytes& bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("port write");
  }

  struct Capture {
    support::Bytes bytes;
    std::vector<SteadyTime> at;  // arrival of each byte
  };

  // Collects up to `want` bytes, for at most `timeout`.
  Capture Read(std::size_t want, std::chrono::milliseconds timeout) {
    Capture c;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (c.bytes.size() < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      std::uint8_t buf[64];
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, want - c.bytes.size()));
      if (n <= 0)
        break;  // the simulator went away
      const auto now = std::chrono::steady_clock::now();
      c.bytes.insert(c.bytes.end(), buf, buf + n);
      c.at.insert(c.at.end(), static_cast<std::size_t>(n), now);
    }
    return c;
  }

 private:
  int fd_ = -1;
};

}  // namespace bussim_test
