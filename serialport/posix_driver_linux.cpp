// Linux only. <asm/termbits.h> declares its own struct termios, so this file
// must not see <termios.h>.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "serialport/posix_driver.h"
#include "serialport/system_error_posix.h"

namespace serialport::detail {
namespace {

// A UART's framing survives a few percent of speed mismatch; a driver that
// lands further from the asked rate has in effect refused it.
bool CloseEnough(std::int64_t actual, std::int64_t asked) {
  return std::llabs(actual - asked) * 100 <= asked * 3;
}

int ReadLowLatency(int fd, bool& on) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
    return -1;
  on = (serial.flags & ASYNC_LOW_LATENCY) != 0;
  return 0;
}

// Read, change one flag, write back: the driver's other settings stay.
int WriteLowLatency(int fd, bool on) {
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
    return -1;
  if (on)
    serial.flags |= ASYNC_LOW_LATENCY;
  else
    serial.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
  return ::ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

support::Error SetArbitraryBaud(int fd, const std::string& path, std::int32_t baud) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0)
    return SystemError("read line settings of " + path, errno);
  tio.c_cflag = (tio.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &tio) != 0) {
    return SystemError(fmt::format("set {} baud on {}", baud, path), errno);
  }
  termios2 now{};
  if (::ioctl(fd, TCGETS2, &now) != 0)
    return SystemError("read line settings of " + path, errno);
  if (!CloseEnough(now.c_ospeed, baud) || !CloseEnough(now.c_ispeed, baud)) {
    return support::Error(
        fmt::format("set {} baud on {}: the device runs at {} instead", baud, path, now.c_ospeed));
  }
  return {};
}

const DriverCalls& SystemDriverCalls() {
  static const DriverCalls calls{
      [](int fd, unsigned long request, int line) { return ::ioctl(fd, request, &line); },
      [](int fd, int& lines) { return ::ioctl(fd, TIOCMGET, &lines); },
      ReadLowLatency,
      WriteLowLatency,
  };
  return calls;
}

}  // namespace serialport::detail
