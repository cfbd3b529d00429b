// UUCP lock files in a private lock folder.
#include "serialport/uucp_lock_posix.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/lock_file.h"
#include "tests/common/process_ids.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"

namespace {

using fixtures::BareLockFileText;
using fixtures::BinaryLockFileText;
using fixtures::EndedProcessId;
using fixtures::LiveProcess;
using fixtures::LockFileText;
using fixtures::NamedLockFileText;
using serialport::detail::UucpLock;
using serialport::detail::UucpLockName;

struct NameCase {
  const char* path;
  const char* lockName;
};

class UucpLockNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(UucpLockNameTest, NamesTheFileAsTheTerminalProgramsDo) {
  EXPECT_EQ(UucpLockName(GetParam().path), GetParam().lockName);
}

// As seen from those programs on Debian (the pseudo-terminal and link cases
// are also checked against the real program in uucp_lock_minicom_test).
INSTANTIATE_TEST_SUITE_P(
    Paths, UucpLockNameTest,
    testing::Values(NameCase{"/dev/ttyUSB0", "LCK..ttyUSB0"}, NameCase{"/dev/ttyS0", "LCK..ttyS0"},
                    NameCase{"/dev/pts/3", "LCK..pts_3"},
                    NameCase{"/dev/serial/by-id/usb-A_B-if00", "LCK..serial_by-id_usb-A_B-if00"},
                    // Not resolved: the path's own words.
                    NameCase{"/dev/../dev/pts/1", "LCK...._dev_pts_1"},
                    // Outside /dev only the last part counts.
                    NameCase{"/tmp/ports/com7", "LCK..com7"}, NameCase{"pts/1", "LCK..1"},
                    NameCase{"ttyUSB1", "LCK..ttyUSB1"}));

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// A port of the test's own: whether a process has it open is part of the
// judgement of a lock.
class UucpLockTest : public testing::Test {
 protected:
  std::filesystem::path LockFile() const {
    return folder_.path() / serialport::detail::UucpLockName(device_);
  }

  fixtures::TempDir folder_;
  const fixtures::PtyPair port_;
  const std::string device_ = port_.SlavePath();
};

TEST_F(UucpLockTest, HoldsAFileNamingThisProcessUntilReleased) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(lock.Path(), LockFile().string());
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(::getpid()));
  EXPECT_EQ(std::filesystem::status(LockFile()).permissions(),
            std::filesystem::perms(0644));  // the other programs must read it
  EXPECT_EQ(FilesIn(folder_.path()),
            std::vector<std::string>{LockFile().filename().string()});  // no temporary

  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(FilesIn(folder_.path()).empty());
}

TEST_F(UucpLockTest, ReleaseAtExitRemovesTheFileOnce) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  ASSERT_TRUE(lock.Held());
  serialport::ReleasePortsForExit();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  // Someone else's lock now: the holder's own release must leave it.
  LiveProcess other;
  WriteFile(LockFile(), LockFileText(other.pid()));
  lock.Release();
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(other.pid()));
}

TEST_F(UucpLockTest, GoingOutOfScopeReleases) {
  {
    auto taken = UucpLock::Take(folder_.str(), device_);
    ASSERT_TRUE(taken.lock.Held());
    UucpLock moved = std::move(taken.lock);
    EXPECT_FALSE(taken.lock.Held());
    EXPECT_TRUE(std::filesystem::exists(LockFile()));
  }
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(UucpLockTest, SecondTakerInThisProcessIsRefused) {
  auto first = UucpLock::Take(folder_.str(), device_);
  ASSERT_TRUE(first.lock.Held());
  auto second = UucpLock::Take(folder_.str(), device_);
  EXPECT_FALSE(second.lock.Held());
  EXPECT_TRUE(second.err);
  // The refused taker removes nothing of the holder's.
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(::getpid()));
}

// Who a lock file found in the folder names.
enum class Named {
  kNoProcess,
  kEndedProcess,
  kLiveProcess,
  kLiveProcessWithThePortOpen,  // as a terminal program has it
  kThisProcess,
};

// When it was last written.
enum class Written {
  kNow,
  kASecondAgo,
  kSecondsAgo,
  kHalfAMinuteAgo,
  kBeforeBoot,  // as a board without a real-time clock stamps files before it sets its clock
};

struct FoundLockCase {
  const char* title;
  Named named;
  std::string (*text)(pid_t);  // the file's content, naming the process's id
  Written written;
  friend void PrintTo(const FoundLockCase& c, std::ostream* os) { *os << c.title; }
};

std::string NoText(pid_t) {
  return "";
}
std::string LineBreakOnly(pid_t) {
  return "\n";
}
std::string Words(pid_t) {
  return "garbage\n";
}
std::string DigitsAmongLetters(pid_t) {
  return "12ab\n";
}
std::string Negative(pid_t) {
  return "-5\n";
}
std::string Zero(pid_t) {
  return "0\n";
}

std::chrono::system_clock::time_point WrittenAt(Written written) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::system_clock::now();
  switch (written) {
    case Written::kNow:
      return now;
    case Written::kASecondAgo:
      return now - 1s;
    case Written::kSecondsAgo:
      return now - 5s;
    case Written::kHalfAMinuteAgo:
      return now - 30s;
    case Written::kBeforeBoot:
      return std::chrono::system_clock::time_point(24h);
  }
  return now;
}

// The case's lock file in place before the take; a live process it names is
// started first, so that it started before any time the file is given.
class FoundLockTest : public UucpLockTest, public testing::WithParamInterface<FoundLockCase> {
 protected:
  void SetUp() override {
    const FoundLockCase& c = GetParam();
    switch (c.named) {
      case Named::kNoProcess:
        break;
      case Named::kEndedProcess:
        pid_ = EndedProcessId();
        break;
      case Named::kLiveProcess:
        pid_ = live_.emplace().pid();
        break;
      case Named::kLiveProcessWithThePortOpen:
        pid_ = live_.emplace(device_).pid();
        break;
      case Named::kThisProcess:
        pid_ = ::getpid();
        break;
    }
    text_ = c.text(pid_);
    WriteFile(LockFile(), text_);
    fixtures::SetLastWrite(LockFile(), WrittenAt(c.written));
  }

  std::optional<LiveProcess> live_;
  pid_t pid_ = 0;
  std::string text_;
};

// Nobody stands behind these: the file is removed and the lock taken.
using StaleLockTest = FoundLockTest;

TEST_P(StaleLockTest, IsTakenOver) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(::getpid()));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, StaleLockTest,
    testing::Values(
        FoundLockCase{"EndedOwner", Named::kEndedProcess, LockFileText, Written::kNow},
        FoundLockCase{"EndedOwnerBare", Named::kEndedProcess, BareLockFileText, Written::kNow},
        FoundLockCase{"EndedOwnerAndNames", Named::kEndedProcess, NamedLockFileText, Written::kNow},
        FoundLockCase{"EndedOwnerBinary", Named::kEndedProcess, BinaryLockFileText, Written::kNow},
        // The owner was killed and its id went to a process started later.
        FoundLockCase{"IdOfAProcessStartedAfterTheWrite", Named::kLiveProcess, LockFileText,
                      Written::kHalfAMinuteAgo},
        FoundLockCase{"IdOfAProcessStartedAfterTheWriteBinary", Named::kLiveProcess,
                      BinaryLockFileText, Written::kHalfAMinuteAgo},
        // A restart that got the id of the process before it.
        FoundLockCase{"IdOfThisProcessNotHeldHere", Named::kThisProcess, LockFileText,
                      Written::kNow},
        FoundLockCase{"EmptyForSeconds", Named::kNoProcess, NoText, Written::kSecondsAgo},
        FoundLockCase{"LineBreakForSeconds", Named::kNoProcess, LineBreakOnly,
                      Written::kSecondsAgo},
        FoundLockCase{"NoDigitsForSeconds", Named::kNoProcess, Words, Written::kSecondsAgo}),
    [](const auto& info) { return std::string(info.param.title); });

// Someone may stand behind these: the port is refused, the message names the
// file and the owner, and the file stays as it was.
using StandingLockTest = FoundLockTest;

TEST_P(StandingLockTest, RefusesAndStays) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  EXPECT_FALSE(lock.Held());
  ASSERT_TRUE(err);
  const std::string owner = pid_ != 0 ? "in use by process " + std::to_string(pid_) + " "
                                      : "names no process (remove it if no program has the port)";
  EXPECT_NE(err.Message().find(owner), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find(LockFile().string()), std::string::npos) << err.Message();
  EXPECT_EQ(ReadFile(LockFile()), text_);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, StandingLockTest,
    testing::Values(
        FoundLockCase{"LiveOwner", Named::kLiveProcess, LockFileText, Written::kNow},
        FoundLockCase{"LiveOwnerBare", Named::kLiveProcess, BareLockFileText, Written::kNow},
        FoundLockCase{"LiveOwnerAndNames", Named::kLiveProcess, NamedLockFileText, Written::kNow},
        FoundLockCase{"LiveOwnerBinary", Named::kLiveProcess, BinaryLockFileText, Written::kNow},
        // Started after the time on the file, but not clearly so.
        FoundLockCase{"LiveOwnerStartedJustAfterTheWrite", Named::kLiveProcess, LockFileText,
                      Written::kASecondAgo},
        // Clearly so, as every lock written before a step of the clock looks:
        // but it has the port open, so it is the owner whatever the times say.
        FoundLockCase{"LiveOwnerWithThePortOpenStartedAfterTheWrite",
                      Named::kLiveProcessWithThePortOpen, LockFileText, Written::kHalfAMinuteAgo},
        // Nothing can be told from a time before boot.
        FoundLockCase{"LiveOwnerWrittenBeforeBoot", Named::kLiveProcess, LockFileText,
                      Written::kBeforeBoot},
        // Being written: programs that write their lock in two steps.
        FoundLockCase{"EmptyJustWritten", Named::kNoProcess, NoText, Written::kNow},
        FoundLockCase{"LineBreakJustWritten", Named::kNoProcess, LineBreakOnly, Written::kNow},
        FoundLockCase{"NoDigitsJustWritten", Named::kNoProcess, Words, Written::kNow},
        // Digits, but no process id: nobody can tell whose it is.
        FoundLockCase{"DigitsAmongLetters", Named::kNoProcess, DigitsAmongLetters,
                      Written::kSecondsAgo},
        FoundLockCase{"Negative", Named::kNoProcess, Negative, Written::kSecondsAgo},
        FoundLockCase{"Zero", Named::kNoProcess, Zero, Written::kSecondsAgo}),
    [](const auto& info) { return std::string(info.param.title); });

// A take by the user nobody, in a child: root may read every process's
// descriptors and remove every file.
struct RefusalAsNobody {
  bool refused = false;  // neither held nor failed to run
  std::string message;
};

RefusalAsNobody TakeAsNobody(const std::string& folder, const std::string& device) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (!fixtures::LeaveRoot())
      ::_exit(2);
    auto [lock, err] = UucpLock::Take(folder, device);
    const std::string message = err.Message();
    const bool told =
        ::write(pipeFds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(lock.Held() || !told ? 1 : 0);
  }
  ::close(pipeFds[1]);
  RefusalAsNobody outcome;
  char buffer[512];
  for (ssize_t n; child > 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    outcome.message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  outcome.refused = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
  return outcome;
}

// A stale lock of another user in a sticky folder (as /var/lock is), which a
// user other than root may not remove: refused, saying so, the file left as
// it was.
TEST_F(UucpLockTest, StaleLockThisUserMayNotRemoveRefusesSayingWhose) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to be a user other than the lock's owner";
  std::filesystem::permissions(folder_.path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const pid_t ended = EndedProcessId();
  WriteFile(LockFile(), LockFileText(ended));

  const RefusalAsNobody taken = TakeAsNobody(folder_.str(), device_);

  EXPECT_TRUE(taken.refused) << taken.message;
  EXPECT_EQ(taken.message, "lock " + device_ + ": the lock file " + LockFile().string() +
                               " is stale (process " + std::to_string(ended) +
                               " has ended), but it belongs to user root and this user may not "
                               "remove it: it must be removed by its owner or root");
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(ended));
}

// Another user's live process whose descriptors this user may not read may
// have the port open: its lock stands, however long before the process's
// start it seems written, even where this user could remove it.
TEST_F(UucpLockTest, OwnerWhoseDescriptorsCannotBeReadStands) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to be a user other than the lock's owner";
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
  const LiveProcess owner;
  WriteFile(LockFile(), LockFileText(owner.pid()));
  fixtures::SetLastWrite(LockFile(), std::chrono::system_clock::now() - std::chrono::seconds(30));

  const RefusalAsNobody taken = TakeAsNobody(folder_.str(), device_);

  EXPECT_TRUE(taken.refused) << taken.message;
  EXPECT_NE(taken.message.find("in use by process " + std::to_string(owner.pid()) + " "),
            std::string::npos)
      << taken.message;
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(owner.pid()));
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatNamesAnotherProcess) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  ASSERT_TRUE(lock.Held());
  LiveProcess other;
  WriteFile(LockFile(), LockFileText(other.pid()));  // ours was broken and taken meanwhile
  lock.Release();
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(other.pid()));
}

TEST_F(UucpLockTest, MissingFolderTakesNothingAndRefusesNothing) {
  for (const auto& folder : {folder_.path() / "none", folder_.path() / "file"}) {
    WriteFile(folder_.path() / "file", "a file, not a folder");
    auto [lock, err] = UucpLock::Take(folder.string(), device_);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_FALSE(lock.Held()) << folder;
  }
}

// Run as a user that may not write the folder (root writes anywhere, so a
// child gives up root first).
TEST_F(UucpLockTest, UnwritableFolderTakesNothingAndRefusesNothing) {
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0555));
  enum Outcome { kNothing = 10, kHeld, kRefused, kStillRoot };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!fixtures::LeaveRoot())
      ::_exit(kStillRoot);
    auto [lock, err] = UucpLock::Take(folder_.str(), device_);
    const int outcome = lock.Held() ? kHeld : err ? kRefused : kNothing;
    ::_exit(outcome);  // nothing to release: the folder has no file of ours
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kNothing);
  EXPECT_TRUE(FilesIn(folder_.path()).empty());
}

}  // namespace
