#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/error.h"

// Driver requests that differ between POSIX systems: one source per system,
// chosen in CMake (Linux needs termios2, whose headers clash with <termios.h>).
namespace serialport::detail {

// Sets a line speed that <termios.h> has no constant for, on top of the
// settings already applied to `fd`, and checks that the driver took it.
support::Error SetArbitraryBaud(int fd, const std::string& path, std::int32_t baud);

// The requests of the open that a pseudo-terminal refuses, so that no test on
// one could see them: the modem lines and the driver's low-latency flag. Each
// returns 0, or -1 with errno set, as the system call does; the open takes
// them from here, and tests put a recording set in their place.
struct DriverCalls {
  // Raises (TIOCMBIS) or drops (TIOCMBIC) the modem line `line` (TIOCM_DTR, TIOCM_RTS).
  std::function<int(int fd, unsigned long request, int line)> modemLine;
  // Reads the modem lines (TIOCMGET) into `lines`, changing nothing.
  std::function<int(int fd, int& lines)> readModemLines;
  // Reads the low-latency flag into `on`.
  std::function<int(int fd, bool& on)> lowLatency;
  std::function<int(int fd, bool on)> setLowLatency;
};

// The calls that reach the driver. Systems without a low-latency flag report
// it as not supported.
const DriverCalls& SystemDriverCalls();

}  // namespace serialport::detail
