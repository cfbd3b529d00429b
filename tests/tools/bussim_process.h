#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/port.h"
#include "support/bytes.h"
#include "tests/common/child_process.h"

namespace bussim_test {

using SteadyTime = std::chrono::steady_clock::time_point;

// The real bussim binary, started with a log file of its own; the first line
// of its standard output names the port.
class BusSimProcess {
 public:
  explicit BusSimProcess(const std::vector<std::string>& args)
      : logPath_(NewLogPath()), child_(BUSSIM_PATH, WithLog(args, logPath_)) {
    const bool named = child_.ReadLines(
        std::chrono::seconds(20),
        [this](const fixtures::ChildProcess::Line& line) {
          portPath_ = line.text;
          return true;
        },
        fixtures::ChildProcess::Pipe::kStdout);
    if (!named)
      throw std::runtime_error("bussim printed no port path");
  }

  ~BusSimProcess() {
    child_.Kill();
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

  bool Running() { return child_.Running(); }

  // Sends `sig` and waits; the exit status, or -1 when it did not exit by itself.
  int Stop(int sig) {
    child_.Signal(sig);
    child_.WaitExit(std::chrono::seconds(30));
    return child_.ExitCode();
  }

 private:
  static std::string NewLogPath() {
    static int serial = 0;
    return std::string(::testing::TempDir()) + "bussim_" + std::to_string(::getpid()) + "_" +
           std::to_string(++serial) + ".log";
  }

  static std::vector<std::string> WithLog(std::vector<std::string> args, const std::string& path) {
    args.insert(args.begin(), {"--log", path});
    return args;
  }

  const std::string logPath_;
  fixtures::ChildProcess child_;
  std::string portPath_;
};

// The test's side of the line: the simulator's port opened the way quorl
// opens it, exclusive and raw, through the serial-port facility.
class RawPort {
  static bool IsLockedByAnother(const std::string& message) {
    return message.find("the port is in use by process") != std::string::npos;
  }

 public:
  explicit RawPort(const std::string& path) {
    serialport::PortConfig config;
    config.name = path;
    config.baud = 9600;
    config.readTimeout = std::chrono::milliseconds(5);
    // Tests run side by side share the lock folder: a quorl of another test
    // keeps the lock of its vanished pseudo-terminal while it waits for it,
    // and the kernel may give that number to ours meanwhile. That test ends
    // within seconds, and its lock with it.
    auto opened = serialport::openPortStream(config);
    for (int tries = 1; opened.err && IsLockedByAnother(opened.err.Message()) && tries < 100;
         ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      opened = serialport::openPortStream(config);
    }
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
