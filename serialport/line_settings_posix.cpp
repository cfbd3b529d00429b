#include "serialport/line_settings_posix.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "serialport/port.h"
#include "serialport/port_rules.h"
#include "serialport/posix_driver.h"
#include "serialport/system_error_posix.h"

namespace serialport::detail {
namespace {

struct StandardRate {
  std::int32_t baud;
  speed_t code;
};

// Every rate this system's <termios.h> has a constant for.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B7200
    {7200, B7200},
#endif
#ifdef B14400
    {14400, B14400},
#endif
#ifdef B28800
    {28800, B28800},
#endif
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B76800
    {76800, B76800},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> StandardSpeed(std::int32_t baud) {
  for (const auto& rate : kStandardRates) {
    if (rate.baud == baud)
      return rate.code;
  }
  return std::nullopt;
}

void MakeRaw8N1(termios& tio) {
  tio.c_iflag = 0;  // no translation, no parity check, no break signal, no XON/XOFF
  tio.c_oflag = 0;  // bytes go out as written
  tio.c_lflag = 0;  // no echo, no line editing, no signals
  // HUPCL drops DTR again when the port is closed.
  tio.c_cflag = CS8 | CREAD | CLOCAL | HUPCL;
  tio.c_cc[VMIN] = 0;  // reads wait in poll(), never in the driver
  tio.c_cc[VTIME] = 0;
}

// tcsetattr succeeds when any part of the settings was taken; what the
// driver refused shows only on reading them back.
support::Error CheckTaken(int fd, const std::string& path, std::int32_t baud, speed_t speed) {
  termios now{};
  if (::tcgetattr(fd, &now) != 0)
    return SystemError("read line settings of " + path, errno);
  if ((now.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) {
    return support::Error(fmt::format("set 8N1 on {}: the device refused it", path));
  }
  if (::cfgetospeed(&now) != speed) {
    return support::Error(
        fmt::format("set {} baud on {}: the device refused the rate", baud, path));
  }
  return {};
}

support::Error ApplyTermios(int fd, const std::string& path, std::int32_t baud) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0)
    return SystemError("read line settings of " + path, errno);
  const speed_t current = ::cfgetospeed(&tio);
  MakeRaw8N1(tio);
  const std::optional<speed_t> standard = StandardSpeed(baud);
  // An arbitrary rate is set afterwards through the driver's own interface;
  // until then the line keeps its speed.
  const speed_t speed = standard.value_or(current);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    return SystemError(fmt::format("set {} baud on {}", baud, path), errno);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    return SystemError(fmt::format("set raw 8N1 at {} baud on {}", baud, path), errno);
  }
  if (auto err = CheckTaken(fd, path, baud, speed))
    return err;
  return standard ? support::Error() : SetArbitraryBaud(fd, path, baud);
}

// One modem-control request (TIOCMBIS raises, TIOCMBIC drops).
support::Error SetModemLine(const DriverCalls& driver, int fd, const std::string& path,
                            unsigned long request, int line, std::string_view what) {
  if (driver.modemLine(fd, request, line) == 0 || IsNotSupported(errno))
    return {};
  // A serial node with no UART behind it opens, then fails every modem request with EIO.
  if (errno == EIO)
    return support::Error(std::string(kPortNotExistText));
  return SystemError(fmt::format("{} on {}", what, path), errno);
}

}  // namespace

support::Error ApplyLineSettings(int fd, const std::string& path, std::int32_t baud,
                                 const DriverCalls& driver) {
  // A rate of zero or below is refused only once the modem lines have shown
  // whether a UART is there at all: a node without one stays a port that does
  // not exist, whatever the rate. The line keeps its settings meanwhile.
  if (baud > 0) {
    if (auto err = ApplyTermios(fd, path, baud))
      return err;
  }
  if (auto err = SetModemLine(driver, fd, path, TIOCMBIS, TIOCM_DTR, "assert DTR"))
    return err;
  if (auto err = SetModemLine(driver, fd, path, TIOCMBIC, TIOCM_RTS, "drop RTS"))
    return err;
  return CheckBaud(path, baud);
}

}  // namespace serialport::detail
