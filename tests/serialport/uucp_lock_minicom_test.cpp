// The lock files against the platform's own terminal program, in the
// platform's lock folder: each keeps the other off the port.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "serialport/uucp_lock_posix.h"
#include "tests/common/lock_file.h"
#include "tests/common/minicom_child.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using fixtures::AwaitLockFileGone;
using fixtures::AwaitLockFileOwner;
using fixtures::LockFileOf;
using fixtures::LockFileOwner;
using serialport::detail::kUucpLockFolder;
using serialport::detail::UucpLock;

class MinicomLockTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fixtures::MinicomChild::Installed())
      GTEST_SKIP() << "minicom is not installed (scripts/deps.sh test)";
    if (!fixtures::SystemLockFolderWritable())
      GTEST_SKIP() << kUucpLockFolder << " is not writable here";
  }

  fixtures::PtyPair pty_;
  fixtures::TempDir links_;
};

// The device by its own path and by a link: the program's lock file has the
// name ours would have, and our take is refused naming the program's process.
TEST_F(MinicomLockTest, ProgramHoldingThePortRefusesOurLock) {
  const std::string link = (links_.path() / "com7").string();
  std::filesystem::create_symlink(pty_.SlavePath(), link);
  for (const std::string& path : {pty_.SlavePath(), link}) {
    fixtures::MinicomChild minicom(path);
    const pid_t owner = minicom.pid();
    ASSERT_EQ(AwaitLockFileOwner(LockFileOf(path), owner, 10s), owner) << path << "\n"
                                                                       << minicom.Screen();

    auto [lock, err] = UucpLock::Take(std::string(kUucpLockFolder), path);
    EXPECT_FALSE(lock.Held()) << path;
    ASSERT_TRUE(err) << path;
    EXPECT_NE(err.Message().find("in use by process " + std::to_string(owner)), std::string::npos)
        << err.Message();

    minicom.Stop();
    ASSERT_TRUE(AwaitLockFileGone(LockFileOf(path), 5s)) << path;
    EXPECT_TRUE(UucpLock::Take(std::string(kUucpLockFolder), path).lock.Held()) << path;
  }
}

TEST_F(MinicomLockTest, OurLockKeepsTheProgramOff) {
  auto [lock, err] = UucpLock::Take(std::string(kUucpLockFolder), pty_.SlavePath());
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(lock.Held());

  fixtures::MinicomChild minicom(pty_.SlavePath());
  EXPECT_TRUE(minicom.WaitForScreen("is locked", 10s)) << minicom.Screen();
  EXPECT_EQ(minicom.WaitExit(10s), 1) << minicom.Screen();
  EXPECT_EQ(LockFileOwner(LockFileOf(pty_.SlavePath())), ::getpid());
}

// The program reads the process id from our file: "is locked" above could
// also come from a file it cannot read, but a lock of ours whose process is
// gone it takes over.
TEST_F(MinicomLockTest, ProgramTakesOverOurStaleLock) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto taken = UucpLock::Take(std::string(kUucpLockFolder), pty_.SlavePath());
    ::_exit(taken.lock.Held() ? 0 : 1);  // ends without releasing it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(LockFileOwner(LockFileOf(pty_.SlavePath())), child);

  fixtures::MinicomChild minicom(pty_.SlavePath());
  EXPECT_EQ(AwaitLockFileOwner(LockFileOf(pty_.SlavePath()), minicom.pid(), 10s), minicom.pid())
      << minicom.Screen();
}

}  // namespace
