#include "serialport/line_settings_posix.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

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

// A modem-line request after the first, which has shown that the node has a
// UART: a device that refuses such requests is fine.
support::Error ChangeModemLine(int fd, const std::string& path, const DriverCalls& driver,
                               unsigned long request, int line, const char* what) {
  if (driver.modemLine(fd, request, line) == 0)
    return {};
  const int err = errno;
  return IsNotSupported(err) ? support::Error()
                             : SystemError(fmt::format("{} on {}", what, path), err);
}

}  // namespace

DeviceOpenResult FirstModemRequest(int fd, const std::string& path, std::int32_t baud,
                                   const DriverCalls& driver) {
  const bool usableRate = baud > 0;
  int lines = 0;
  const int asked =
      usableRate ? driver.modemLine(fd, TIOCMBIC, TIOCM_RTS) : driver.readModemLines(fd, lines);
  const int err = asked == 0 ? 0 : errno;
  if (err == EIO)
    return PortMissing();
  if (err != 0 && !IsNotSupported(err)) {
    const char* what = usableRate ? "drop RTS" : "read the modem lines";
    return {nullptr, SystemError(fmt::format("{} on {}", what, path), err)};
  }
  if (auto refused = CheckBaud(path, baud))
    return {nullptr, std::move(refused)};
  return {};
}

support::Error ApplyLineSettings(int fd, const std::string& path, std::int32_t baud,
                                 const DriverCalls& driver) {
  if (auto refused = CheckBaud(path, baud))
    return refused;
  if (auto err = ApplyTermios(fd, path, baud))
    return err;
  if (auto err = ChangeModemLine(fd, path, driver, TIOCMBIC, TIOCM_RTS, "drop RTS"))
    return err;
  return ChangeModemLine(fd, path, driver, TIOCMBIS, TIOCM_DTR, "assert DTR");
}

}  // namespace serialport::detail
