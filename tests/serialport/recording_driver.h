#pragma once

#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serialport/posix_driver.h"

namespace port_test {

// A driver with a low-latency flag, which notes every request; each kind of
// request can be made to fail with an errno.
class RecordingDriver {
 public:
  explicit RecordingDriver(bool lowLatency = false) : lowLatency_(lowLatency) {
    calls_.modemLine = [this](int, unsigned long request, int line) {
      const char* lineName = line == TIOCM_DTR ? "DTR" : line == TIOCM_RTS ? "RTS" : "?";
      seen_.push_back(std::string(request == TIOCMBIS   ? "raise "
                                  : request == TIOCMBIC ? "drop "
                                                        : "? ") +
                      lineName);
      return Outcome(modemErrno);
    };
    calls_.readModemLines = [this](int, int& lines) {
      seen_.push_back("read modem lines");
      lines = 0;
      return Outcome(modemErrno);
    };
    calls_.lowLatency = [this](int, bool& on) {
      on = lowLatency_;
      return Outcome(readErrno);
    };
    calls_.setLowLatency = [this](int, bool on) {
      seen_.push_back(on ? "low latency on" : "low latency off");
      if (writeErrno == 0)
        lowLatency_ = on;
      return Outcome(writeErrno);
    };
  }

  const serialport::detail::DriverCalls& Driver() const { return calls_; }
  const std::vector<std::string>& Seen() const { return seen_; }
  bool LowLatency() const { return lowLatency_; }

  int modemErrno = 0;
  int readErrno = 0;
  int writeErrno = 0;

 private:
  static int Outcome(int err) {
    errno = err;
    return err == 0 ? 0 : -1;
  }

  bool lowLatency_;
  std::vector<std::string> seen_;
  serialport::detail::DriverCalls calls_;
};

}  // namespace port_test
