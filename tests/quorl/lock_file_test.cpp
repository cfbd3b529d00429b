// The program and the UUCP lock files, in the system's lock folder: the
// platform's terminal program holding a port keeps quorl off, and the log
// names it; quorl holding a port keeps that program off, also while its
// device is away and until the same quorl has it back; a lock file that no
// live owner stands behind is taken over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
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
#include "tests/common/process_ids.h"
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

// Its lock as written, and as a step of the clock forward makes it look:
// written well before the program started. It has the port open, so it owns
// the lock either way.
TEST_F(TerminalProgramTest, ItsPortIsRefusedNamingItsProcess) {
  for (const auto age : {0s, 10s}) {
    SCOPED_TRACE("lock written " + std::to_string(age.count()) + " s back");
    fixtures::PtyPair pty;
    fixtures::MinicomChild program(pty.SlavePath());
    ASSERT_NO_FATAL_FAILURE(AwaitHolding(program, pty.SlavePath()));
    fixtures::SetLastWrite(LockFileOf(pty.SlavePath()), std::chrono::system_clock::now() - age);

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

// Removes a lock file the test put in the system's folder, should the
// program under test have left it.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(std::filesystem::path file) : file_(std::move(file)) {}
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

 private:
  std::filesystem::path file_;
};

void WriteLockFile(const std::filesystem::path& file, const std::string& text,
                   std::chrono::seconds age = 0s) {
  std::ofstream(file) << text;
  fixtures::SetLastWrite(file, std::chrono::system_clock::now() - age);
}

// Lock files that no live owner stands behind, left by a program killed
// before it could remove its own. Each keeps quorl off no longer.
struct StaleLockFile {
  const char* title;
  // Puts the file in place; a process it names is started into `later`.
  // None: the file names quorl itself, written by the shell that becomes it.
  void (*write)(const std::filesystem::path& file, std::optional<fixtures::LiveProcess>& later);
  friend void PrintTo(const StaleLockFile& c, std::ostream* os) { *os << c.title; }
};

class StaleLockFileTest : public LockFolderTest,
                          public testing::WithParamInterface<StaleLockFile> {};

TEST_P(StaleLockFileTest, IsTakenOverAndGoneAfterTheEnd) {
  fixtures::PtyPair pty;
  const std::filesystem::path lockFile = LockFileOf(pty.SlavePath());
  const RemovedAtEnd cleanUp(lockFile);
  std::optional<fixtures::LiveProcess> later;
  std::optional<ChildProcess> quorl;
  if (GetParam().write != nullptr) {
    GetParam().write(lockFile, later);
    quorl.emplace(kQuorl, std::vector<std::string>{"-com", pty.SlavePath()});
  } else {
    // A restarted container often gets the process id it had before.
    const std::string script =
        "printf '%10d\\n' $$ > " + lockFile.string() + " && exec \"$0\" \"$@\"";
    quorl.emplace("/bin/sh",
                  std::vector<std::string>{"-c", script, kQuorl, "-com", pty.SlavePath()});
  }

  ASSERT_TRUE(quorl->WaitForStderr("OpenCom:OK:", 30s)) << quorl->Stderr();
  EXPECT_EQ(LockFileOwner(lockFile), quorl->pid());
  quorl->Signal(SIGTERM);
  ASSERT_TRUE(quorl->WaitExit(30s)) << quorl->Tail();
  EXPECT_EQ(quorl->EndSignal(), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Program, StaleLockFileTest,
    testing::Values(
        StaleLockFile{"OwnerEnded",
                      [](const auto& file, auto&) {
                        WriteLockFile(file, fixtures::LockFileText(fixtures::EndedProcessId()));
                      }},
        StaleLockFile{"OwnerEndedWithNames",
                      [](const auto& file, auto&) {
                        WriteLockFile(file,
                                      fixtures::NamedLockFileText(fixtures::EndedProcessId()));
                      }},
        StaleLockFile{"OwnerEndedBinary",
                      [](const auto& file, auto&) {
                        WriteLockFile(file,
                                      fixtures::BinaryLockFileText(fixtures::EndedProcessId()));
                      }},
        // The owner was killed and its id went to a process started later,
        // which does not have the port open.
        StaleLockFile{"IdOfAProcessStartedAfterTheWrite",
                      [](const auto& file, auto& later) {
                        WriteLockFile(file, fixtures::LockFileText(later.emplace().pid()), 10s);
                      }},
        StaleLockFile{"EmptyForSeconds",
                      [](const auto& file, auto&) { WriteLockFile(file, "", 5s); }},
        StaleLockFile{"NoDigitsForSeconds",
                      [](const auto& file, auto&) { WriteLockFile(file, "garbage\n", 5s); }},
        StaleLockFile{"IdOfQuorlItself", nullptr}),
    [](const auto& info) { return std::string(info.param.title); });

// A live process that wrote its lock keeps quorl off, which names it: one
// that started before the file's time, and one that has the port open,
// whatever the file's time (a clock stepped forward makes a lock look written
// before its owner started, as the stale one above).
TEST_F(LockFolderTest, LiveOwnerIsRespectedAndNamed) {
  struct Case {
    const char* title;
    bool portOpen;
    std::chrono::seconds age;
  };
  for (const Case& c : {Case{"written now", false, 0s}, Case{"with the port open", true, 10s}}) {
    SCOPED_TRACE(c.title);
    fixtures::PtyPair pty;
    const std::filesystem::path lockFile = LockFileOf(pty.SlavePath());
    const RemovedAtEnd cleanUp(lockFile);
    std::optional<fixtures::LiveProcess> owner;
    if (c.portOpen)
      owner.emplace(pty.SlavePath());
    else
      owner.emplace();
    WriteLockFile(lockFile, fixtures::LockFileText(owner->pid()), c.age);

    ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()});
    ASSERT_TRUE(quorl.WaitExit(30s)) << quorl.Stderr();

    EXPECT_EQ(quorl.ExitCode(), 1);
    EXPECT_NE(quorl.Stderr().find(
                  ":Err:lock " + pty.SlavePath() + ": the port is in use by process " +
                  std::to_string(owner->pid()) + " (lock file " + lockFile.string() + ")\n"),
              std::string::npos)
        << quorl.Stderr();
    EXPECT_EQ(LockFileOwner(lockFile), owner->pid());
  }
}

// A stale lock of another user, which quorl's user may not remove from the
// sticky lock folder: the port is refused with a line that says whose the
// file is, why it is stale and who may remove it. quorl runs as the user
// nobody (root may remove anything).
TEST_F(LockFolderTest, StaleLockThisUserMayNotRemoveIsRefusedSayingWhose) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to run quorl as a user other than the lock's owner";
  struct stat folder {};
  ASSERT_EQ(::stat(std::string(serialport::detail::kUucpLockFolder).c_str(), &folder), 0);
  if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & S_IWOTH) == 0)
    GTEST_SKIP() << serialport::detail::kUucpLockFolder << " is not a sticky folder open to all";
  fixtures::PtyPair pty;
  const std::filesystem::path lockFile = LockFileOf(pty.SlavePath());
  const RemovedAtEnd cleanUp(lockFile);
  const pid_t ended = fixtures::EndedProcessId();
  WriteLockFile(lockFile, fixtures::LockFileText(ended));

  const std::string nobody = std::to_string(fixtures::kNobody);
  // Without the ThreadSanitizer options of a tsan build: they name the
  // suppressions file in the build's tree, which nobody may be unable to
  // read (a clone in a private folder), and quorl would end on that.
  ChildProcess quorl("/usr/bin/env",
                     {"-u", "TSAN_OPTIONS", "/usr/bin/setpriv", "--reuid=" + nobody,
                      "--regid=" + nobody, "--clear-groups", kQuorl, "-com", pty.SlavePath()});
  ASSERT_TRUE(quorl.WaitExit(30s)) << quorl.Stderr();

  EXPECT_EQ(quorl.ExitCode(), 1);
  const std::string log = quorl.Stderr();
  EXPECT_TRUE(fixtures::IsStamped(log)) << log;
  EXPECT_EQ(fixtures::LogMessage(log),
            "OpenCom:" + pty.SlavePath() + ":Err:lock " + pty.SlavePath() + ": the lock file " +
                lockFile.string() + " is stale (process " + std::to_string(ended) +
                " has ended), but it belongs to user root and this user may not remove it: it "
                "must be removed by its owner or root");
  EXPECT_EQ(LockFileOwner(lockFile), ended);
}

}  // namespace
