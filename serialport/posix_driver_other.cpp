// POSIX systems other than Linux: only the rates that <termios.h> names, and
// no low-latency flag.
#include <sys/ioctl.h>

#include <cerrno>

#include <fmt/format.h>

#include "serialport/posix_driver.h"

namespace serialport::detail {

support::Error SetArbitraryBaud(int, const std::string& path, std::int32_t baud) {
  return support::Error(
      fmt::format("set {} baud on {}: this system supports only the standard rates", baud, path));
}

const DriverCalls& SystemDriverCalls() {
  static const DriverCalls calls{
      [](int fd, unsigned long request, int line) { return ::ioctl(fd, request, &line); },
      [](int fd, int& lines) { return ::ioctl(fd, TIOCMGET, &lines); },
      [](int, bool&) {
        errno = ENOTTY;
        return -1;
      },
      [](int, bool) {
        errno = ENOTTY;
        return -1;
      },
  };
  return calls;
}

}  // namespace serialport::detail
