#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serialport/posix_driver.h"

namespace port_test {

// A driver with a low-latency flag, which notes every request; each kind of
// request can be made to fail with an errno. It keeps the modem lines as a
// serial driver does: both raised at the open of a port whose speed is not
// zero, and again whenever the speed leaves zero. The speed is read from the
// pseudo-terminal at each request, so such a change shows at the next one.
class RecordingDriver {
 public:
  explicit RecordingDriver(bool lowLatency = false) : lowLatency_(lowLatency) {
    calls_.modemLine = [this](int fd, unsigned long request, int line) {
      const char* lineName = line == TIOCM_DTR ? "DTR" : line == TIOCM_RTS ? "RTS" : "?";
      seen_.push_back(std::string(request == TIOCMBIS   ? "raise "
                                  : request == TIOCMBIC ? "drop "
                                                        : "? ") +
                      lineName);
      FollowSpeed(fd);
      if (modemErrno == 0 && request == TIOCMBIS)
        lines_ |= line;
      if (modemErrno == 0 && request == TIOCMBIC)
        lines_ &= ~line;
      return Outcome(modemErrno);
    };
    calls_.readModemLines = [this](int fd, int& lines) {
      seen_.push_back("read modem lines");
      FollowSpeed(fd);
      lines = lines_;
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

  // The modem lines now (TIOCM_RTS, TIOCM_DTR) of the port it was last asked
  // about, which must still be open.
  int ModemLines() {
    FollowSpeed(fd_);
    return lines_;
  }

  int modemErrno = 0;
  int readErrno = 0;
  int writeErrno = 0;

 private:
  static int Outcome(int err) {
    errno = err;
    return err == 0 ? 0 : -1;
  }

  // What the driver did on its own since the last request: raised both lines
  // at the open, or when the speed left zero.
  void FollowSpeed(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
      return;
    const bool zero = ::cfgetospeed(&tio) == B0;
    const bool opened = fd != fd_;  // the first request since the open
    if (!zero && (opened || speedWasZero_))
      lines_ |= TIOCM_RTS | TIOCM_DTR;
    fd_ = fd;
    speedWasZero_ = zero;
  }

  bool lowLatency_;
  int fd_ = -1;  // the port's descriptor, once asked about
  bool speedWasZero_ = false;
  int lines_ = 0;
  std::vector<std::string> seen_;
  serialport::detail::DriverCalls calls_;
};

}  // namespace port_test
