// UUCP lock files in a private lock folder.
#include "serialport/uucp_lock_posix.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/lock_file.h"
#include "tests/common/process_ids.h"
#include "tests/common/temp_dir.h"

namespace {

using fixtures::EndedProcessId;
using fixtures::LiveProcess;
using fixtures::LockFileText;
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

class UucpLockTest : public testing::Test {
 protected:
  std::filesystem::path LockFile() const { return folder_.path() / "LCK..pts_7"; }

  fixtures::TempDir folder_;
  const std::string device_ = "/dev/pts/7";
};

TEST_F(UucpLockTest, HoldsAFileNamingThisProcessUntilReleased) {
  auto [lock, err] = UucpLock::Take(folder_.str(), device_);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(lock.Held());
  EXPECT_EQ(lock.Path(), LockFile().string());
  EXPECT_EQ(ReadFile(LockFile()), LockFileText(::getpid()));
  EXPECT_EQ(std::filesystem::status(LockFile()).permissions(),
            std::filesystem::perms(0644));  // the other programs must read it
  EXPECT_EQ(FilesIn(folder_.path()), std::vector<std::string>{"LCK..pts_7"});  // no temporary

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

// Whoever holds the port, another taker is refused and the file stays as it was.
TEST_F(UucpLockTest, LiveOwnerRefusesNamingItsProcess) {
  LiveProcess other;
  const std::string content[] = {LockFileText(other.pid()), std::to_string(other.pid()),
                                 LockFileText(::getpid())};
  for (const std::string& text : content) {
    WriteFile(LockFile(), text);
    auto [lock, err] = UucpLock::Take(folder_.str(), device_);
    EXPECT_FALSE(lock.Held()) << text;
    ASSERT_TRUE(err) << text;
    const pid_t owner = std::stoi(text);
    EXPECT_NE(err.Message().find("in use by process " + std::to_string(owner)), std::string::npos)
        << err.Message();
    EXPECT_NE(err.Message().find(LockFile().string()), std::string::npos) << err.Message();
    EXPECT_EQ(ReadFile(LockFile()), text);
  }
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

TEST_F(UucpLockTest, FileNamingNoProcessRefusesAndStays) {
  for (const std::string text : {"", "\n", "garbage\n", "12ab\n", "-5\n", "0\n"}) {
    WriteFile(LockFile(), text);
    auto [lock, err] = UucpLock::Take(folder_.str(), device_);
    EXPECT_FALSE(lock.Held()) << text;
    ASSERT_TRUE(err) << text;
    EXPECT_NE(err.Message().find("names no process"), std::string::npos) << err.Message();
    EXPECT_EQ(ReadFile(LockFile()), text);
  }
}

TEST_F(UucpLockTest, StaleLockIsTakenOver) {
  const pid_t ended = EndedProcessId();
  for (const std::string& text : {LockFileText(ended), std::to_string(ended) + "\n"}) {
    WriteFile(LockFile(), text);
    auto [lock, err] = UucpLock::Take(folder_.str(), device_);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(ReadFile(LockFile()), LockFileText(::getpid()));
  }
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
