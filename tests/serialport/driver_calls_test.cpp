// What the open asks of the driver and puts back at close, seen through the
// driver calls: a pseudo-terminal refuses these requests, so only a recording
// set in their place shows them.
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/pty_pair.h"
#include "tests/serialport/port_test_support.h"
#include "serialport/exit_release.h"
#include "serialport/port_posix.h"

namespace {

using serialport::kPortNotExistText;
using serialport::detail::DriverCalls;
using serialport::detail::OpenPosixPort;
using Calls = std::vector<std::string>;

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

  const DriverCalls& Driver() const { return calls_; }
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
  DriverCalls calls_;
};

TEST(DriverCalls, OpenAssertsDtrDropsRtsAndCloseLeavesTheDriverAsFound) {
  fixtures::PtyPair pty;
  RecordingDriver driver;
  auto [port, err] = OpenPosixPort(port_test::Config(pty.SlavePath()), driver.Driver());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(driver.Seen(), (Calls{"low latency on", "raise DTR", "drop RTS"}));
  EXPECT_TRUE(driver.LowLatency());

  EXPECT_FALSE(port->Close());
  EXPECT_EQ(driver.Seen().back(), "low latency off");
  EXPECT_FALSE(driver.LowLatency());
}

TEST(DriverCalls, LowLatencyFoundOnIsLeftOn) {
  fixtures::PtyPair pty;
  RecordingDriver driver(true);
  auto [port, err] = OpenPosixPort(port_test::Config(pty.SlavePath()), driver.Driver());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_FALSE(port->Close());
  EXPECT_EQ(driver.Seen(), (Calls{"raise DTR", "drop RTS"}));
  EXPECT_TRUE(driver.LowLatency());
}

TEST(DriverCalls, ReleaseAtExitPutsLowLatencyBack) {
  fixtures::PtyPair pty;
  RecordingDriver driver;
  auto [port, err] = OpenPosixPort(port_test::Config(pty.SlavePath()), driver.Driver());
  ASSERT_FALSE(err) << err.Message();
  serialport::ReleasePortsForExit();
  EXPECT_EQ(driver.Seen().back(), "low latency off");
  EXPECT_FALSE(driver.LowLatency());
  EXPECT_FALSE(port->Close());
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
  fixtures::PtyPair pty;
  RecordingDriver driver;
  driver.modemErrno = c.modemErrno;
  driver.readErrno = c.readErrno;
  driver.writeErrno = c.writeErrno;
  auto [port, err] = OpenPosixPort(port_test::Config(pty.SlavePath(), c.baud), driver.Driver());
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
        RefusalCase{"ModemLinesForbidden", EPERM, 0, 0, 9600, "assert DTR on /dev/"},
        RefusalCase{"NoLowLatencyFlag", 0, ENOTTY, 0, 9600, ""},
        RefusalCase{"LowLatencyForAdministrators", 0, 0, EPERM, 9600, ""},
        RefusalCase{"LowLatencyUnreadable", 0, EIO, 0, 9600, "read driver settings of /dev/"},
        RefusalCase{"LowLatencyUnwritable", 0, 0, EIO, 9600, "set low-latency mode on /dev/"}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
