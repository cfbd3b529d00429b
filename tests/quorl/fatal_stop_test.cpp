// The fatal stop gives up the port before it ends the process, as an ending
// signal does: a pseudo-terminal keeps the terminal's exclusive mode after its
// last opener is gone, as a serial device does, and a lock file stays until
// someone removes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quorl/cmdtable.h"
#include "serialport/port.h"
#include "serialutil/config.h"
#include "tests/common/lock_file.h"
#include "tests/common/port_observer.h"
#include "tests/common/pty_pair.h"

namespace quorl {
namespace {

// What the child tells by its exit status when the port was not held as the
// stop came, which would make the checks after it meaningless.
constexpr int kNotOpened = 3;
constexpr int kNotHeld = 4;

// The child: opens the port as the program does, makes sure it holds it, and
// meets a malformed command table.
void HoldThePortAndStop(const std::string& path, bool lockFolderWritable) {
  auto [port, err] = serialport::openPortStream(serialutil::GetConfig(path, 9600));
  if (err)
    std::_Exit(kNotOpened);
  const fixtures::PortObserver observer(path);
  if (observer.ExclusiveMode() != 1 || observer.LockIsFree())
    std::_Exit(kNotHeld);
  if (lockFolderWritable && !std::filesystem::exists(fixtures::LockFileOf(path)))
    std::_Exit(kNotHeld);
  BuildFrames("0140,014,0240");
}

TEST(FatalStop, GivesUpThePortThenEndsWithStatusTwo) {
  // Forked, not run again from the start: the child must open this very
  // pseudo-terminal.
  GTEST_FLAG_SET(death_test_style, "fast");
  fixtures::PtyPair pty;
  const bool lockFolderWritable = fixtures::SystemLockFolderWritable();

  EXPECT_EXIT(HoldThePortAndStop(pty.SlavePath(), lockFolderWritable), ::testing::ExitedWithCode(2),
              "panic: Err:Invalid:txCmd_fixread:014\n");

  const fixtures::PortObserver observer(pty.SlavePath());
  ASSERT_TRUE(observer.IsOpen());
  EXPECT_EQ(observer.ExclusiveMode(), 0);
  EXPECT_FALSE(std::filesystem::exists(fixtures::LockFileOf(pty.SlavePath())))
      << "the lock file was left";
}

}  // namespace
}  // namespace quorl
