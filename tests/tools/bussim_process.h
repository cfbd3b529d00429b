#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/port.h"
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
    argv.reserve(args.size() + 1);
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

// The test's side of the line: the simulator's port opened the way quorl
// opens it, exclusive and raw, through the serial-port facility.
class RawPort {
 public:
  explicit RawPort(const std::string& path) {
    serialport::PortConfig config;
    config.name = path;
    config.baud = 9600;
    config.readTimeout = std::chrono::milliseconds(5);
    auto opened = serialport::openPortStream(config);
    if (opened.err)
      throw std::runtime_error("cannot open " + path + ": " + opened.err.Message());
    stream_ = std::move(opened.stream);
  }
  ~RawPort() { Close(); }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  void Close() {
    if (stream_)
      stream_->Close();
    stream_.reset();
  }

  void Write(const support::Bytes& bytes) {
    const serialport::IoResult written = stream_->Write(bytes);
    if (written.err || written.count != bytes.size())
      throw std::runtime_error("port write: " + written.err.Message());
  }

  // The error of one read: empty while the line is there, quiet or not.
  std::string ReadError() {
    std::uint8_t byte = 0;
    return stream_->Read(std::span(&byte, 1)).err.Message();
  }

  struct Capture {
    support::Bytes bytes;
    std::vector<SteadyTime> at;  // arrival of each byte
  };

  // Collects up to `want` bytes, for at most `timeout`. One byte a read, so
  // each read returns the moment its byte has come and the times are exact.
  Capture Read(std::size_t want, std::chrono::milliseconds timeout) {
    Capture c;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (c.bytes.size() < want && std::chrono::steady_clock::now() < deadline) {
      std::uint8_t byte = 0;
      const serialport::IoResult r = stream_->Read(std::span(&byte, 1));
      if (r.err)
        break;  // the simulator went away
      if (r.count == 0)
        continue;
      c.bytes.push_back(byte);
      c.at.push_back(std::chrono::steady_clock::now());
    }
    return c;
  }

 private:
  std::shared_ptr<serialport::PortStream> stream_;
};

}  // namespace bussim_test
