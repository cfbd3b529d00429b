// The program and the UUCP lock files, in the system's lock folder: the
// platform's terminal program holding a port keeps quorl off, and the log
// names it; quorl holding a port keeps that program off, also while its
// device is away and until the same quorl has it back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "quorl/checkcom.h"
#include "serialport/uucp_lock_posix.h"
#include "tests/common/child_process.h"
#include "tests/common/linked_pty.h"
#include "tests/common/lock_file.h"
#include "tests/common/log_capture.h"
#include "tests/common/log_stamp.h"
#include "tests/common/minicom_child.h"
#include "tests/common/port_observer.h"
#include "tests/common/pty_pair.h"
#include "tests/quorl/com_ports.h"

namespace {

using namespace std::chrono_literals;
using fixtures::AwaitLockFileOwner;
using fixtures::ChildProcess;
using fixtures::LockFileOf;
using fixtures::LockFileOwner;

const std::string kQuorl = QUORL_BINARY;

class LockFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fixtures::SystemLockFolderWritable())
      GTEST_SKIP() << serialport::detail::kUucpLockFolder << " is not writable here";
  }
};

class TerminalProgramTest : public LockFolderTest {
 protected:
  void SetUp() override {
    LockFolderTest::SetUp();
    if (!IsSkipped() && !fixtures::MinicomChild::Installed())
      GTEST_SKIP() << "minicom is not installed (scripts/deps.sh test)";
  }

  // The terminal program on `path`, once its lock file names it.
  static void AwaitHolding(fixtures::MinicomChild& program, const std::string& path) {
    ASSERT_EQ(AwaitLockFileOwner(LockFileOf(path), program.pid(), 10s), program.pid())
        << program.Screen();
  }
};

TEST_F(TerminalProgramTest, ItsPortIsRefusedNamingItsProcess) {
  fixtures::PtyPair pty;
  fixtures::MinicomChild program(pty.SlavePath());
  ASSERT_NO_FATAL_FAILURE(AwaitHolding(program, pty.SlavePath()));

  ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()});
  ASSERT_TRUE(quorl.WaitExit(30s)) << quorl.Stderr();

  EXPECT_EQ(quorl.ExitCode(), 1);
  EXPECT_TRUE(std::regex_match(
      quorl.Stderr(),
      std::regex(std::string(fixtures::kStampPattern) + "OpenCom:" + pty.SlavePath() +
                 ":Err:.*in use by process " + std::to_string(program.pid()) + "\\b.*\n")))
      << quorl.Stderr();
  EXPECT_EQ(LockFileOwner(LockFileOf(pty.SlavePath())), program.pid()) << "its lock was broken";
}

// Detection logs the held port and tries the next ones.
TEST_F(TerminalProgramTest, DetectionTellsItsPortAndGoesOn) {
  fixtures::ComPorts ports;
  ports.AddPort("COM2");
  fixtures::MinicomChild program(ports.PathOf("COM2"));
  ASSERT_NO_FATAL_FAILURE(AwaitHolding(program, ports.PathOf("COM2")));
  ports.AddDevice("COM5", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  fixtures::LogCapture log;

  const quorl::WorkPort found = quorl::DetectPort({"", 9600}, ports.Opener());

  EXPECT_EQ(found.config.name, "COM5");
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("CheckCom:COM2:Err:")) << lines[0];
  EXPECT_NE(lines[0].find("in use by process " + std::to_string(program.pid())), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[2], "CheckCom:OK:&{COM5 9600 5ms}");
}

TEST_F(TerminalProgramTest, QuorlsPortIsRefusedToIt) {
  fixtures::PtyPair pty;
  ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()});
  ASSERT_TRUE(quorl.WaitForStderr("OpenCom:OK:", 30s)) << quorl.Stderr();
  ASSERT_EQ(LockFileOwner(LockFileOf(pty.SlavePath())), quorl.pid());

  fixtures::MinicomChild program(pty.SlavePath());
  EXPECT_TRUE(program.WaitForScreen("is locked", 10s)) << program.Screen();
  EXPECT_EQ(program.WaitExit(10s), 1) << program.Screen();

  EXPECT_TRUE(quorl.Running()) << quorl.Stderr();
  EXPECT_EQ(LockFileOwner(LockFileOf(pty.SlavePath())), quorl.pid());
}

// The adapter pulled out and plugged in again: quorl keeps its lock file all
// along, which keeps others off the returned port, and reopens the port
// itself; ended, it leaves no file.
TEST_F(LockFolderTest, KeptWhileTheDeviceIsAwayAndTheSameQuorlTakesItBack) {
  fixtures::LinkedPty adapter;
  ChildProcess quorl(kQuorl, {"-com", adapter.Path()});
  ASSERT_TRUE(quorl.WaitForStderr("OpenCom:OK:", 30s)) << quorl.Stderr();
  const std::filesystem::path lockFile = LockFileOf(adapter.Path());
  ASSERT_EQ(LockFileOwner(lockFile), quorl.pid());

  adapter.Unplug();
  // Reads fail back to back while the port is away.
  int failedReads = 0;
  ASSERT_TRUE(quorl.ReadLines(30s, [&](const ChildProcess::Line& line) {
    failedReads += line.message.starts_with("Rf:E:") ? 1 : 0;
    return failedReads >= 20;
  })) << quorl.Tail();
  EXPECT_EQ(LockFileOwner(lockFile), quorl.pid());

  adapter.Plug();
  auto [lock, refused] = serialport::detail::UucpLock::Take(
      std::string(serialport::detail::kUucpLockFolder), adapter.Path());
  EXPECT_FALSE(lock.Held());
  EXPECT_NE(refused.Message().find("in use by process " + std::to_string(quorl.pid())),
            std::string::npos)
      << refused.Message();
  // Back: quorl holds the new device (root passes its exclusive mode; the
  // flock shows).
  const fixtures::PortObserver observer(adapter.Plugged().SlavePath());
  ASSERT_TRUE(
      quorl.ReadLines(30s, [&](const ChildProcess::Line&) { return !observer.LockIsFree(); }))
      << "the port was not taken back\n"
      << quorl.Tail();
  EXPECT_EQ(LockFileOwner(lockFile), quorl.pid());

  quorl.Signal(SIGTERM);
  ASSERT_TRUE(quorl.WaitExit(30s)) << quorl.Tail();
  EXPECT_EQ(quorl.EndSignal(), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file was left";
}

}  // namespace
