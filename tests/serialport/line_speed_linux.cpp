// <asm/termbits.h> clashes with <termios.h>: kept apart from the tests.
#include "tests/serialport/line_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace port_test {

std::optional<std::uint32_t> LineSpeedOf(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0)
    return std::nullopt;
  return tio.c_ospeed;
}

}  // namespace port_test
