// Opening, settings and closing of the POSIX serial port, on pseudo-terminals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "serialport/device.h"
#include "serialport/port.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"
#include "tests/serialport/handle_count.h"
#include "tests/serialport/port_test_support.h"
#ifdef __linux__
#include "tests/serialport/line_speed_linux.h"
#endif

namespace {

using port_test::Config;
using port_test::OpenHandleCount;
using port_test::OpenOrFail;
using serialport::kPortNotExistText;
using serialport::openPortStream;

using fixtures::TempDir;

// The device opener, which the stream reopens with, says "missing" itself:
// the stream decides by that, never by the text.
TEST(PortOpen, MissingPortGivesNotExistText) {
  // The empty name, a path, and a bare name that stands for one under /dev.
  for (const char* name : {"/dev/quorl-no-such-port", "quorl-no-such-port", ""}) {
    auto [stream, err] = openPortStream(Config(name));
    EXPECT_EQ(stream, nullptr) << name;
    EXPECT_EQ(err.Message(), kPortNotExistText) << name;
    const serialport::detail::DeviceOpenResult device =
        serialport::detail::OpenDevice(Config(name));
    EXPECT_TRUE(device.missing) << name;
    EXPECT_EQ(device.err.Message(), kPortNotExistText) << name;
  }
}

TEST(PortOpen, DeviceNodeWithoutDeviceGivesNotExistText) {
  TempDir dir;
  const auto node = dir.path() / "ttyNothing";
  // Major 241 is set aside for local use, so no driver answers behind it.
  if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(241, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (needs root)";
  }
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
  if (fd >= 0)
    ::close(fd);
  if (fd >= 0 || errno != ENXIO)
    GTEST_SKIP() << "a driver holds major 241 on this machine";
  auto [stream, err] = openPortStream(Config(node.string()));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(err.Message(), kPortNotExistText);
}

// Refusals after the device was opened: each says why and leaks no descriptor.
TEST(PortOpen, RefusalsLeaveNoDescriptorBehind) {
  TempDir dir;
  const auto file = (dir.path() / "plain-file").string();
  std::ofstream(file) << "not a port";
  fixtures::PtyPair pty;
  struct Case {
    std::string name;
    std::int32_t baud;
    std::string says;
  };
  const Case cases[] = {
      {file, 9600, "not a terminal"},
      {pty.SlavePath(), 0, "invalid baud rate 0"},
      {pty.SlavePath(), -1, "invalid baud rate -1"},
  };
  for (const auto& c : cases) {
    const std::int64_t before = OpenHandleCount();
    auto [stream, err] = openPortStream(Config(c.name, c.baud));
    EXPECT_EQ(stream, nullptr) << c.says;
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
    EXPECT_NE(err.Message().find(c.name), std::string::npos) << err.Message();
    EXPECT_FALSE(serialport::detail::OpenDevice(Config(c.name, c.baud)).missing) << c.says;
    EXPECT_EQ(OpenHandleCount(), before) << c.says;
  }
  // Nor any hold on the port: it opens at once afterwards.
  EXPECT_NE(OpenOrFail(Config(pty.SlavePath())), nullptr);
}

TEST(PortOpen, SecondOpenerInSameProcessIsRefusedUntilClose) {
  fixtures::PtyPair pty;
  auto first = OpenOrFail(Config(pty.SlavePath()));
  ASSERT_NE(first, nullptr);
  auto [second, err] = openPortStream(Config(pty.SlavePath()));
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message(), kPortNotExistText);

  EXPECT_FALSE(first->Close());
  EXPECT_NE(OpenOrFail(Config(pty.SlavePath())), nullptr);
}

// Root passes over the terminal's exclusive mode; the lock must hold anyway.
TEST(PortOpen, SecondOpenerInAnotherProcessIsRefused) {
  fixtures::PtyPair pty;
  auto port = OpenOrFail(Config(pty.SlavePath()));
  ASSERT_NE(port, nullptr);
  enum ChildOutcome { kRefused = 10, kOpened, kReportedMissing };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto [stream, err] = openPortStream(Config(pty.SlavePath()));
    // _exit: the inherited stream must not run its Close and free the parent's lock.
    ::_exit(stream ? kOpened : err.Message() == kPortNotExistText ? kReportedMissing : kRefused);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kRefused);
  // The child leaving did not free the port either.
  EXPECT_TRUE(openPortStream(Config(pty.SlavePath())).err);
}

// Another descriptor on the slave shows the settings the port applied.
class PortLineSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    observer_ = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(observer_, 0);
    // Start from everything the port must undo.
    termios cooked{};
    ASSERT_EQ(::tcgetattr(observer_, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP | INPCK | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 5;
    ASSERT_EQ(::tcsetattr(observer_, TCSANOW, &cooked), 0);
  }
  void TearDown() override {
    if (observer_ >= 0)
      ::close(observer_);
  }

  termios Settings() const {
    termios tio{};
    EXPECT_EQ(::tcgetattr(observer_, &tio), 0);
    return tio;
  }

  fixtures::PtyPair pty_;
  int observer_ = -1;
};

TEST_F(PortLineSettingsTest, RawEightN1WithoutFlowControlAtStandardRates) {
  for (const auto& [baud, code] : {std::pair{9600, B9600}, std::pair{19200, B19200}}) {
    auto port = OpenOrFail(Config(pty_.SlavePath(), baud));
    ASSERT_NE(port, nullptr);
    const termios tio = Settings();
    EXPECT_EQ(tio.c_iflag &
                  (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK | BRKINT),
              0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&tio), code) << baud;
    EXPECT_EQ(::cfgetispeed(&tio), code) << baud;
    EXPECT_FALSE(port->Close());
  }
}

#ifdef __linux__
TEST_F(PortLineSettingsTest, RateWithoutTermiosConstant) {
  auto [port, err] = openPortStream(Config(pty_.SlavePath(), 12345));
  if (err)
    GTEST_SKIP() << "this kernel's pseudo-terminals refuse 12345 baud: " << err.Message();
  EXPECT_EQ(port_test::LineSpeedOf(observer_), 12345u);
  EXPECT_EQ(Settings().c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}
#endif

TEST(PortClose, DestructorReleasesAnOpenPort) {
  fixtures::PtyPair pty;
  const std::int64_t before = OpenHandleCount();
  OpenOrFail(Config(pty.SlavePath())).reset();
  EXPECT_EQ(OpenHandleCount(), before);
  EXPECT_NE(OpenOrFail(Config(pty.SlavePath())), nullptr);
}

}  // namespace
