// Which devices another process has open, as read from Linux's /proc: what
// tells a lock's owner that has its port from a later holder of its id.
#include "serialport/process_devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/process_ids.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"

namespace {

using serialport::detail::DeviceUse;
using serialport::detail::ProcessDeviceUse;

const char* NameOf(DeviceUse use) {
  switch (use) {
    case DeviceUse::kOpen:
      return "open";
    case DeviceUse::kNotOpen:
      return "not open";
    case DeviceUse::kUnknown:
      return "unknown";
  }
  return "?";
}

TEST(ProcessDeviceUse, FindsThePortByItsOwnNameOrALinkAndNothingElse) {
  fixtures::PtyPair port;
  fixtures::PtyPair otherPort;
  fixtures::TempDir folder;
  // As /dev/serial/by-id/... names an adapter.
  const std::filesystem::path link = folder.path() / "usb-adapter-port0";
  std::filesystem::create_symlink(port.SlavePath(), link);
  const fixtures::LiveProcess holder(port.SlavePath());
  const fixtures::LiveProcess other;

  struct Case {
    const char* title;
    pid_t pid;
    std::string path;
    DeviceUse use;
  };
  const Case cases[] = {
      {"by its name", holder.pid(), port.SlavePath(), DeviceUse::kOpen},
      {"through a link", holder.pid(), link.string(), DeviceUse::kOpen},
      {"another process", other.pid(), port.SlavePath(), DeviceUse::kNotOpen},
      {"another port", holder.pid(), otherPort.SlavePath(), DeviceUse::kNotOpen},
      {"a port not there", holder.pid(), (folder.path() / "none").string(), DeviceUse::kNotOpen},
  };
  for (const Case& c : cases) {
    const DeviceUse use = ProcessDeviceUse(c.pid, c.path);
    EXPECT_EQ(use, c.use) << c.title << ": " << NameOf(use);
  }
}

// A node of the same device number under another name, as a container or a
// chroot has its own copy of /dev.
TEST(ProcessDeviceUse, FindsThePortByAnotherNodeOfTheSameNumber) {
  fixtures::PtyPair port;
  fixtures::TempDir folder;
  struct stat device {};
  ASSERT_EQ(::stat(port.SlavePath().c_str(), &device), 0);
  const std::string node = (folder.path() / "ttyS9").string();
  if (::mknod(node.c_str(), S_IFCHR | 0600, device.st_rdev) != 0)
    GTEST_SKIP() << "this user may not make device nodes";
  const fixtures::LiveProcess holder(port.SlavePath());
  const DeviceUse use = ProcessDeviceUse(holder.pid(), node);
  EXPECT_EQ(use, DeviceUse::kOpen) << NameOf(use);
}

}  // namespace
