// What the open asks of the driver and puts back at close, seen through the
// driver calls: a pseudo-terminal refuses these requests, so only a recording
// set in their place shows them.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/exit_release.h"
#include "serialport/port_posix.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"
#include "tests/serialport/port_test_support.h"
#include "tests/serialport/recording_driver.h"

namespace {

using serialport::kPortNotExistText;
using serialport::detail::OpenPosixPort;
using Calls = std::vector<std::string>;

using port_test::RecordingDriver;

// A pseudo-terminal to open through a recording driver, with lock files of
// its own; both outlive the port opened on them.
struct DriverRig {
  fixtures::PtyPair pty;
  fixtures::TempDir locks;

  serialport::OpenResult Open(RecordingDriver& driver, std::int32_t baud = 9600) const {
    return OpenPosixPort(port_test::Config(pty.SlavePath(), baud), driver.Driver(), locks.str());
  }
};

// RTS, which the system raises at the open, goes down before any other
// request: on a USB adapter each is a round trip, and one that switches its
// transmitter by RTS drives the bus meanwhile. It goes down again once the
// speed is set, which may have raised it.
TEST(DriverCalls, OpenDropsRtsFirstAssertsDtrAndCloseLeavesTheDriverAsFound) {
  DriverRig rig;
  RecordingDriver driver;
  auto [port, err] = rig.Open(driver);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(driver.Seen(), (Calls{"drop RTS", "low latency on", "drop RTS", "raise DTR"}));
  EXPECT_TRUE(driver.LowLatency());

  EXPECT_FALSE(port->Close());
  EXPECT_EQ(driver.Seen().back(), "low latency off");
  EXPECT_FALSE(driver.LowLatency());
}

TEST(DriverCalls, LowLatencyFoundOnIsLeftOn) {
  DriverRig rig;
  RecordingDriver driver(true);
  auto [port, err] = rig.Open(driver);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_FALSE(port->Close());
  EXPECT_EQ(driver.Seen(), (Calls{"drop RTS", "drop RTS", "raise DTR"}));
  EXPECT_TRUE(driver.LowLatency());
}

// Sets the speed the port keeps for its next opener, as a program that
// leaves it at speed 0 does.
void LeaveAtSpeed(const std::string& path, speed_t speed) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
  ::close(fd);
}

// Whatever the driver raised at the open or when the speed was set, the port
// is left with RTS off, so an adapter that switches its transmitter by RTS
// keeps off the bus, and DTR on.
TEST(DriverCalls, RtsEndsOffAndDtrOnWhateverTheDriverRaised) {
  struct Case {
    const char* left;
    speed_t speed;  // as the last program left the port
  };
  for (const Case& c : {Case{"at speed 0", B0}, Case{"at 38400 baud", B38400}}) {
    DriverRig rig;
    ASSERT_NO_FATAL_FAILURE(LeaveAtSpeed(rig.pty.SlavePath(), c.speed));
    RecordingDriver driver;
    auto [port, err] = rig.Open(driver);
    ASSERT_FALSE(err) << c.left << ": " << err.Message();
    EXPECT_EQ(driver.ModemLines(), TIOCM_DTR) << c.left;
    EXPECT_FALSE(port->Close());
  }
}

// A port that another opener holds is refused before any request reaches its
// driver: that opener's modem lines stay as it set them.
TEST(DriverCalls, PortHeldByAnotherOpenerIsRefusedBeforeAnyDriverRequest) {
  DriverRig rig;
  const int holder = ::open(rig.pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  RecordingDriver driver;
  auto [port, err] = rig.Open(driver);
  ::close(holder);
  EXPECT_EQ(port, nullptr);
  EXPECT_NE(err.Message().find("in use by another opener"), std::string::npos) << err.Message();
  EXPECT_EQ(driver.Seen(), Calls{});
}

TEST(DriverCalls, ReleaseAtExitPutsLowLatencyBack) {
  DriverRig rig;
  RecordingDriver driver;
  auto [port, err] = rig.Open(driver);
  ASSERT_FALSE(err) << err.Message();
  serialport::ReleasePortsForExit();
  EXPECT_EQ(driver.Seen().back(), "low latency off");
  EXPECT_FALSE(driver.LowLatency());
  EXPECT_FALSE(port->Close());
}

// A node without a UART, and a rate of zero or below, get no request after
// the first; at such a rate that one only reads the modem lines, so the open
// leaves them as it found them.
TEST(DriverCalls, FirstRequestIsTheLastForANodeWithoutUartOrARateBelowOne) {
  struct Case {
    std::int32_t baud;
    int modemErrno;
    std::string says;
    Calls seen;
  };
  const Case cases[] = {
      {9600, EIO, std::string(kPortNotExistText), {"drop RTS"}},
      {0, EIO, std::string(kPortNotExistText), {"read modem lines"}},
      {0, 0, "invalid baud rate 0", {"read modem lines"}},
      {-9600, ENOTTY, "invalid baud rate -9600", {"read modem lines"}},
  };
  for (const Case& c : cases) {
    DriverRig rig;
    RecordingDriver driver;
    driver.modemErrno = c.modemErrno;
    auto [port, err] = rig.Open(driver, c.baud);
    EXPECT_EQ(port, nullptr) << c.baud;
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
    EXPECT_EQ(driver.Seen(), c.seen) << c.baud << ", errno " << c.modemErrno;
  }
}

struct RefusalCase {
  const char* title;
  int modemErrno;
  int readErrno;
  int writeErrno;
  std::int32_t baud;
  std::string says;  // empty: the open succeeds
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.title; }
};

class DriverRefusals : public testing::TestWithParam<RefusalCase> {};

// Whatever the outcome, the driver is left as found.
TEST_P(DriverRefusals, OpenTellsWhatTheDriverRefused) {
  const RefusalCase& c = GetParam();
  DriverRig rig;
  RecordingDriver driver;
  driver.modemErrno = c.modemErrno;
  driver.readErrno = c.readErrno;
  driver.writeErrno = c.writeErrno;
  auto [port, err] = rig.Open(driver, c.baud);
  if (c.says.empty()) {
    EXPECT_FALSE(err) << err.Message();
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->Close());
  } else {
    EXPECT_EQ(port, nullptr);
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
  }
  EXPECT_FALSE(driver.LowLatency());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRefusals,
    testing::Values(
        RefusalCase{"ModemLinesNotSupported", ENOTTY, 0, 0, 9600, ""},
        RefusalCase{"ModemLinesInvalid", EINVAL, 0, 0, 9600, ""},
        // A serial node with no UART behind it.
        RefusalCase{"NoUart", EIO, 0, 0, 9600, std::string(kPortNotExistText)},
        // Such a node does not exist whatever the rate.
        RefusalCase{"NoUartAtRateZero", EIO, 0, 0, 0, std::string(kPortNotExistText)},
        RefusalCase{"RateZero", 0, 0, 0, 0, "invalid baud rate 0"},
        RefusalCase{"ModemLinesForbidden", EPERM, 0, 0, 9600, "drop RTS on /dev/"},
        RefusalCase{"ModemLinesForbiddenAtRateZero", EPERM, 0, 0, 0,
                    "read the modem lines on /dev/"},
        RefusalCase{"NoLowLatencyFlag", 0, ENOTTY, 0, 9600, ""},
        RefusalCase{"LowLatencyForAdministrators", 0, 0, EPERM, 9600, ""},
        RefusalCase{"LowLatencyUnreadable", 0, EIO, 0, 9600, "read driver settings of /dev/"},
        RefusalCase{"LowLatencyUnwritable", 0, 0, EIO, 9600, "set low-latency mode on /dev/"}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
