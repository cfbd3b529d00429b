// The program as built, run as a child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "tests/common/child_process.h"
#include "tests/common/lock_file.h"
#include "tests/common/log_stamp.h"
#include "tests/common/poll_frames.h"
#include "tests/common/port_observer.h"
#include "tests/common/pty_device.h"
#include "tests/common/pty_pair.h"
#include "tests/common/usage_text.h"
#include "tests/quorl/com_ports.h"

namespace {

using namespace std::chrono_literals;

const std::string kQuorl = QUORL_BINARY;

const std::string kStamp(fixtures::kStampPattern);

struct BadCommandLine {
  const char* title;
  std::vector<std::string> args;
  std::string message;  // none for help
  friend void PrintTo(const BadCommandLine& c, std::ostream* os) { *os << c.title; }
};

class RejectedCommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(RejectedCommandLine, ExitsWithStatusTwoAfterMessageAndUsage) {
  fixtures::ChildProcess child(kQuorl, GetParam().args);
  ASSERT_TRUE(child.WaitExit(30s));
  EXPECT_EQ(child.ExitCode(), 2);
  const std::string& message = GetParam().message;
  EXPECT_EQ(child.Stderr(), (message.empty() ? "" : message + "\n") + fixtures::QuorlUsage(kQuorl));
  EXPECT_EQ(child.Stdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Program, RejectedCommandLine,
    ::testing::Values(
        BadCommandLine{"Help", {"-h"}, ""}, BadCommandLine{"HelpWithValue", {"--help=yes"}, ""},
        BadCommandLine{"Unknown", {"-port", "COM3"}, "flag provided but not defined: -port"},
        BadCommandLine{"NoValue", {"-com"}, "flag needs an argument: -com"},
        BadCommandLine{"BadSyntax", {"---com"}, "bad flag syntax: ---com"},
        BadCommandLine{
            "NotANumber", {"-baud", "fast"}, "invalid value \"fast\" for flag -baud: parse error"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Program, MissingNamedPortExitsWithStatusOne) {
  fixtures::ChildProcess child(kQuorl, {"-com", fixtures::kMissingPortPath});
  ASSERT_TRUE(child.WaitExit(30s));
  EXPECT_EQ(child.ExitCode(), 1);
  EXPECT_TRUE(std::regex_match(child.Stderr(),
                               std::regex(kStamp + "OpenCom:" + fixtures::kMissingPortPath +
                                          ":Err:The system cannot find the file specified\\.\n")))
      << child.Stderr();
  EXPECT_EQ(child.Stdout(), "");
}

// Such a rate passes the command line; the open of a port that exists refuses it.
TEST(Program, RateOfZeroOrBelowIsRefusedByTheOpenWithStatusOne) {
  const std::pair<const char*, const char*> rates[] = {
      {"0", "0"}, {"-0", "0"}, {"-1", "-1"}, {"-0x80000000", "-2147483648"}};
  for (const auto& [baud, value] : rates) {
    fixtures::PtyPair pty;
    fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath(), "-baud", baud});
    ASSERT_TRUE(child.WaitExit(30s)) << baud;
    EXPECT_EQ(child.ExitCode(), 1) << baud;
    EXPECT_TRUE(std::regex_match(child.Stderr(),
                                 std::regex(kStamp + "OpenCom:" + pty.SlavePath() +
                                            ":Err:.*invalid baud rate " + value + "\\b.*\n")))
        << child.Stderr();
    EXPECT_EQ(child.Stdout(), "");
  }
}

// Left running, the program is stopped as the test ends, and leaves no lock
// file behind: one left by a killed program names a process id the system
// soon gives to another process, which would then seem to hold the port.
TEST(Program, NamedPortIsOpenedAndTheProgramKeepsRunning) {
  fixtures::PtyPair pty;
  const std::filesystem::path lockFile = fixtures::LockFileOf(pty.SlavePath());
  {
    fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath()});
    const std::string opened = "OpenCom:OK:&{" + pty.SlavePath() + " 9600 5ms}\n";
    ASSERT_TRUE(child.WaitForStderr(opened, 30s)) << child.Stderr();
    EXPECT_TRUE(std::regex_search(child.Stderr(), std::regex("^" + kStamp + "OpenCom:OK:")));
    EXPECT_TRUE(child.RunsFor(1s)) << "exit status " << child.ExitCode() << "\n" << child.Stderr();
    EXPECT_EQ(child.Stdout(), "");
    if (fixtures::SystemLockFolderWritable()) {
      EXPECT_EQ(fixtures::LockFileOwner(lockFile), child.pid());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file was left";
}

TEST(Program, PollsTheDeviceAndLogsItsFullReply) {
  fixtures::PtyPair pty;
  support::Bytes reply(23);
  for (std::size_t i = 0; i < reply.size(); ++i)
    reply[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Answers every poll. On a loaded machine one reply may miss its 100 ms
  // window; the next poll, two seconds later, then gets its own chance.
  fixtures::PtyDevice device(pty.MasterFd(), 6, [&](const support::Bytes&) { return reply; });
  fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath()});

  // The first tick falls due two seconds after the workers start.
  const std::string replyText = "=" + support::HexEncode(reply) + "\n";
  ASSERT_TRUE(child.WaitForStderr(replyText, 30s)) << child.Stderr();
  std::smatch line;
  const std::string replied = child.Stderr();
  ASSERT_TRUE(
      std::regex_search(replied, line, std::regex(kStamp + "Rc:O:(0[12]4[0-7])" + replyText)))
      << replied;
  const std::string command = line[1];
  // The device answers at once, so the listener may log the reply before the
  // poller logs its write.
  ASSERT_TRUE(child.WaitForStderr("FixRead:SendOk: 6 " + command, 10s)) << child.Stderr();
  const std::string log = child.Stderr();
  EXPECT_NE(log.find("Rc:Cmd: 17" + command + "\n"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(kStamp + "FixRead:SendOk: 6 " + command + "0000[0-9a-f]{4}\n")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(kStamp + "FixRead: [0-9T:.+Z-]+ 100ms\n"))) << log;
  const std::vector<support::Bytes> frames = device.Requests();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), fixtures::PollFrame(0));
  EXPECT_EQ(child.Stdout(), "");
}

// Ended from outside, the program lets go of its port first, so the next
// program can have it at once (a pseudo-terminal keeps the terminal's
// exclusive mode after its last opener is gone, as a serial device does, and
// a lock file stays until someone removes it); and it still ends by the
// signal, with no line of its own.
class EndedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(EndedBySignal, ReleasesThePortAndEndsByTheSignal) {
  const int signal = GetParam();
  fixtures::PtyPair pty;
  fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath()});
  ASSERT_TRUE(child.WaitForStderr("OpenCom:OK:", 30s)) << child.Stderr();
  fixtures::PortObserver observer(pty.SlavePath());
  ASSERT_TRUE(observer.IsOpen());
  ASSERT_EQ(observer.ExclusiveMode(), 1);  // held, so the checks below can fail
  ASSERT_FALSE(observer.LockIsFree());
  const std::filesystem::path lockFile = fixtures::LockFileOf(pty.SlavePath());
  if (fixtures::SystemLockFolderWritable()) {
    ASSERT_EQ(fixtures::LockFileOwner(lockFile), child.pid());
  }

  child.Signal(signal);
  ASSERT_TRUE(child.WaitExit(30s)) << child.Stderr();

  EXPECT_EQ(child.EndSignal(), signal) << "exit status " << child.ExitCode();
  EXPECT_EQ(observer.ExclusiveMode(), 0);
  EXPECT_TRUE(observer.LockIsFree());
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file was left";
  auto [port, err] = serialport::openPortStream(serialutil::GetConfig(pty.SlavePath(), 9600));
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(child.Stderr().find("Err"), std::string::npos) << child.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Program, EndedBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
