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

// The port is held as the program holds it while it runs, so that the checks
// of ExpectPortReleased can fail.
void ExpectPortHeld(fixtures::ChildProcess& child, const fixtures::PtyPair& pty) {
  const fixtures::PortObserver observer(pty.SlavePath());
  ASSERT_TRUE(observer.IsOpen());
  ASSERT_EQ(observer.ExclusiveMode(), 1);
  ASSERT_FALSE(observer.LockIsFree());
  if (fixtures::SystemLockFolderWritable()) {
    ASSERT_EQ(fixtures::LockFileOwner(fixtures::LockFileOf(pty.SlavePath())), child.pid());
  }
}

// The child ends by `signal` with its port given up: the next program can
// have it at once (a pseudo-terminal keeps the terminal's exclusive mode after
// its last opener is gone, as a serial device does, and a lock file stays
// until someone removes it).
void ExpectEndedAndPortReleased(fixtures::ChildProcess& child, const fixtures::PtyPair& pty,
                                int signal) {
  ASSERT_TRUE(child.WaitExit(30s)) << child.Stderr();
  EXPECT_EQ(child.EndSignal(), signal) << "exit status " << child.ExitCode();
  const fixtures::PortObserver observer(pty.SlavePath());
  EXPECT_EQ(observer.ExclusiveMode(), 0);
  EXPECT_TRUE(observer.LockIsFree());
  EXPECT_FALSE(std::filesystem::exists(fixtures::LockFileOf(pty.SlavePath())))
      << "the lock file was left";
  auto [port, err] = serialport::openPortStream(serialutil::GetConfig(pty.SlavePath(), 9600));
  EXPECT_FALSE(err) << err.Message();
}

// Ended from outside, the program lets go of its port first, and still ends
// by the signal, with no line of its own.
class EndedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(EndedBySignal, ReleasesThePortAndEndsByTheSignal) {
  const int signal = GetParam();
  fixtures::PtyPair pty;
  fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath()});
  ASSERT_TRUE(child.WaitForStderr("OpenCom:OK:", 30s)) << child.Stderr();
  ASSERT_NO_FATAL_FAILURE(ExpectPortHeld(child, pty));

  child.Signal(signal);

  ASSERT_NO_FATAL_FAILURE(ExpectEndedAndPortReleased(child, pty, signal));
  EXPECT_EQ(child.Stderr().find("Err"), std::string::npos) << child.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Program, EndedBySignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The log into a pipe whose reader has gone (a `tee` that died): the next
// line raises SIGPIPE, which ends the program as the signals above do.
TEST(Program, LogIntoAPipeWithNoReaderReleasesThePortAndEndsBySigpipe) {
  fixtures::PtyPair pty;
  fixtures::ChildProcess child(kQuorl, {"-com", pty.SlavePath()});
  ASSERT_TRUE(child.WaitForStderr("OpenCom:OK:", 30s)) << child.Stderr();
  ASSERT_NO_FATAL_FAILURE(ExpectPortHeld(child, pty));

  child.CloseStderr();  // the first tick logs two seconds after the start

  ASSERT_NO_FATAL_FAILURE(ExpectEndedAndPortReleased(child, pty, SIGPIPE));
}

// Started with a signal ignored, the program leaves it ignored: it goes on
// polling after that signal, and SIGTERM still ends it with the port given
// up. The launchers are the users' own: nohup ignores SIGHUP; a script's
// shell starts a background job with SIGINT ignored (written out here as a
// trap before exec, so the job keeps the shell's process id); a service
// manager may start it with SIGPIPE ignored.
struct IgnoredAtStart {
  const char* title;
  std::vector<std::string> launcher;  // run with the program's path and arguments after it
  int ignored;
  bool stderrGone;  // the signal comes from a log line into a pipe nobody reads
  friend void PrintTo(const IgnoredAtStart& c, std::ostream* os) { *os << c.title; }
};

std::vector<std::string> ShellIgnoring(const std::string& signal) {
  return {"/bin/sh", "-c", "trap '' " + signal + "; exec \"$0\" \"$@\""};
}

class StartedWithASignalIgnored : public ::testing::TestWithParam<IgnoredAtStart> {};

TEST_P(StartedWithASignalIgnored, GoesOnPollingAndSigtermStillReleasesThePort) {
  const IgnoredAtStart& start = GetParam();
  fixtures::PtyPair pty;
  fixtures::PtyDevice device(pty.MasterFd(), 6, [](const support::Bytes&) {
    return support::Bytes();  // silent: polls are counted, not answered
  });
  std::vector<std::string> args(start.launcher.begin() + 1, start.launcher.end());
  args.insert(args.end(), {kQuorl, "-com", pty.SlavePath()});
  fixtures::ChildProcess child(start.launcher.front(), args);
  ASSERT_TRUE(child.WaitForStderr("OpenCom:OK:", 30s)) << child.Stderr();
  ASSERT_NO_FATAL_FAILURE(ExpectPortHeld(child, pty));

  if (start.stderrGone)
    child.CloseStderr();
  else
    child.Signal(start.ignored);
  // Polls after it (the first tick comes two seconds after the start).
  const std::size_t polls = device.Requests().size() + 2;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!device.WaitForRequests(polls, 100ms) && child.Running() &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(child.Running()) << "ended by signal " << child.EndSignal() << "\n" << child.Tail();
  EXPECT_GE(device.Requests().size(), polls) << child.Tail();

  child.Signal(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(ExpectEndedAndPortReleased(child, pty, SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(
    Program, StartedWithASignalIgnored,
    ::testing::Values(IgnoredAtStart{"UnderNohup", {"/usr/bin/nohup"}, SIGHUP, false},
                      IgnoredAtStart{"AsAScriptsBackgroundJob", ShellIgnoring("INT"), SIGINT,
                                     false},
                      IgnoredAtStart{"WithSigpipeIgnored", ShellIgnoring("PIPE"), SIGPIPE, true}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
