// The port's UUCP lock file, in a lock folder of the test's own: another
// program's lock is honoured before the device is touched, and the stream
// holds its own from the open until close, while its device is away too.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/exit_release.h"
#include "serialport/port_posix.h"
#include "tests/common/linked_pty.h"
#include "tests/common/lock_file.h"
#include "tests/common/port_observer.h"
#include "tests/common/process_ids.h"
#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"
#include "tests/serialport/port_test_support.h"
#include "tests/serialport/recording_driver.h"

namespace {

using namespace std::chrono_literals;
using fixtures::LockFileOwner;
using fixtures::LockFileText;
using serialport::OpenResult;
using serialport::PortStream;
using support::Bytes;

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// Reads until `want` bytes came; what came when `timeout` passed or a read failed.
Bytes ReadBytes(PortStream& port, std::size_t want, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Bytes got;
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    Bytes buffer(want - got.size());
    const serialport::IoResult read = port.Read(buffer);
    if (read.err)
      break;
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.count));
  }
  return got;
}

class PortLockTest : public testing::Test {
 protected:
  OpenResult Open(const std::string& path, const port_test::RecordingDriver& driver) {
    return serialport::detail::OpenPosixPort(port_test::Config(path, 9600, 20ms), driver.Driver(),
                                             locks_.str());
  }
  std::filesystem::path LockFile(const std::string& path) const {
    return fixtures::LockFileOf(path, locks_.path());
  }

  fixtures::TempDir locks_;
  port_test::RecordingDriver driver_;
};

// Closed or dropped, the stream leaves no file behind; meanwhile its file
// names this process, and the port works.
TEST_F(PortLockTest, HeldFromTheOpenUntilTheEnd) {
  for (const bool close : {true, false}) {
    fixtures::PtyPair pty;
    auto [port, err] = Open(pty.SlavePath(), driver_);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(FilesIn(locks_.path()),
              std::vector<std::string>{LockFile(pty.SlavePath()).filename().string()});
    EXPECT_EQ(LockFileOwner(LockFile(pty.SlavePath())), ::getpid());
    const Bytes frame{0x01, 0x40};
    EXPECT_FALSE(port->Write(frame).err);
    EXPECT_EQ(pty.Read(frame.size(), 10s), frame);

    if (close) {
      EXPECT_FALSE(port->Close());
    } else {
      port.reset();
    }
    EXPECT_TRUE(FilesIn(locks_.path()).empty()) << (close ? "closed" : "dropped");
  }
}

// A port another holds is refused naming the holder, before the device is
// opened: no modem line moves under the holder's feet.
TEST_F(PortLockTest, LiveOwnerRefusesTheOpenBeforeTheDevice) {
  fixtures::PtyPair pty;
  fixtures::LiveProcess program;
  port_test::RecordingDriver ownDriver;

  struct Holder {
    const char* title;
    pid_t pid;
  };
  for (const Holder& holder :
       {Holder{"another program", program.pid()}, Holder{"a stream of this process", ::getpid()}}) {
    std::shared_ptr<PortStream> first;
    if (holder.pid == ::getpid()) {
      first = Open(pty.SlavePath(), ownDriver).stream;
      ASSERT_NE(first, nullptr);
    } else {
      std::ofstream(LockFile(pty.SlavePath())) << LockFileText(holder.pid);
    }
    port_test::RecordingDriver driver;

    auto [stream, err] = Open(pty.SlavePath(), driver);

    EXPECT_EQ(stream, nullptr) << holder.title;
    EXPECT_NE(err.Message().find("in use by process " + std::to_string(holder.pid)),
              std::string::npos)
        << err.Message();
    EXPECT_TRUE(driver.Seen().empty()) << holder.title << ": the device was opened";
    EXPECT_EQ(LockFileOwner(LockFile(pty.SlavePath())), holder.pid) << holder.title;
    if (first) {
      EXPECT_FALSE(first->Close());
    }
    std::filesystem::remove(LockFile(pty.SlavePath()));
  }
}

TEST_F(PortLockTest, StaleLockIsTakenOver) {
  fixtures::PtyPair pty;
  std::ofstream(LockFile(pty.SlavePath())) << LockFileText(fixtures::EndedProcessId());

  auto [port, err] = Open(pty.SlavePath(), driver_);

  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(LockFileOwner(LockFile(pty.SlavePath())), ::getpid());
  EXPECT_FALSE(port->Close());
  EXPECT_TRUE(FilesIn(locks_.path()).empty());
}

// The lock file stands in front of the device's own exclusive use, which
// still keeps off a program that keeps no lock files.
TEST_F(PortLockTest, ProgramWithoutLockFilesIsStillKeptOff) {
  fixtures::PtyPair pty;
  auto [port, err] = Open(pty.SlavePath(), driver_);
  ASSERT_FALSE(err) << err.Message();

  const std::string noLockFolder = (locks_.path() / "none").string();
  auto [other, refused] = serialport::detail::OpenPosixPort(
      port_test::Config(pty.SlavePath()), serialport::detail::SystemDriverCalls(), noLockFolder);

  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(refused);
  EXPECT_EQ(refused.Message().find("in use by process"), std::string::npos) << refused.Message();
  EXPECT_EQ(LockFileOwner(LockFile(pty.SlavePath())), ::getpid());
  EXPECT_FALSE(port->Close());
}

// Away, the stream keeps its lock file, which keeps others off, and its own
// return is not refused by it.
TEST_F(PortLockTest, KeptWhileAwayAndTheReturnIsNotRefused) {
  fixtures::LinkedPty linked;
  auto [port, err] = Open(linked.Path(), driver_);
  ASSERT_FALSE(err) << err.Message();
  std::vector<std::string> events;  // the callbacks run on this thread, inside Read
  port->SetAwayHandling({0ms, [&](const support::Error&) { events.emplace_back("lost"); },
                         [&] { events.emplace_back("back"); }});
  const std::filesystem::path lockFile = LockFile(linked.Path());

  linked.Unplug();
  for (int k = 0; k < 500 && events.empty(); ++k)
    ReadBytes(*port, 1, 20ms);
  ASSERT_EQ(events, std::vector<std::string>{"lost"});
  EXPECT_EQ(LockFileOwner(lockFile), ::getpid());

  // Back under its name, before the stream tries again: another who honours
  // the file is refused.
  linked.Plug();
  port_test::RecordingDriver otherDriver;
  auto [other, refused] = Open(linked.Path(), otherDriver);
  EXPECT_EQ(other, nullptr);
  EXPECT_NE(refused.Message().find("in use by process " + std::to_string(::getpid())),
            std::string::npos)
      << refused.Message();
  for (int k = 0; k < 500 && events.size() < 2; ++k)
    ReadBytes(*port, 1, 20ms);
  ASSERT_EQ(events, (std::vector<std::string>{"lost", "back"}));
  EXPECT_EQ(LockFileOwner(lockFile), ::getpid());
  const Bytes frame{0x02, 0x47};
  EXPECT_FALSE(port->Write(frame).err);
  EXPECT_EQ(linked.Plugged().Read(frame.size(), 10s), frame);

  EXPECT_FALSE(port->Close());
  EXPECT_TRUE(FilesIn(locks_.path()).empty());
}

// Where the folder takes no lock file the port opens and works as ever. Run
// as the user nobody, which may not write where root may, on a device given
// to nobody.
struct FolderCase {
  const char* title;
  const char* folder;  // below the test's own folder
  bool readOnly;
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }
};

class LockFolderUnusable : public PortLockTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(LockFolderUnusable, ThePortOpensAndWorksWithoutALockFile) {
  const FolderCase& c = GetParam();
  const std::filesystem::path folder = locks_.path() / c.folder;
  if (c.folder == std::string("a-file"))
    std::ofstream(folder) << "not a folder";
  if (c.readOnly) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
  }
  fixtures::PtyPair pty;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(pty.SlavePath().c_str(), fixtures::kNobody, fixtures::kNobody), 0);
  }
  // Keeps the line up for the master's reads until the child has the port.
  const fixtures::PortObserver lineUp(pty.SlavePath());
  enum Outcome { kWorked = 10, kStillRoot, kRefused, kWriteFailed, kNoReply, kCloseFailed };

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!fixtures::LeaveRoot())
      ::_exit(kStillRoot);
    auto [port, err] =
        serialport::detail::OpenPosixPort(port_test::Config(pty.SlavePath(), 9600, 20ms),
                                          serialport::detail::SystemDriverCalls(), folder.string());
    if (err)
      ::_exit(kRefused);
    if (port->Write(Bytes{0x01, 0x40}).err)
      ::_exit(kWriteFailed);
    if (ReadBytes(*port, 2, 10s) != Bytes{0x03, 0x04})
      ::_exit(kNoReply);
    ::_exit(port->Close() ? kCloseFailed : kWorked);
  }
  const Bytes written = pty.Read(2, 10s);
  pty.Write({0x03, 0x04});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kWorked);
  EXPECT_EQ(written, (Bytes{0x01, 0x40}));
  if (c.readOnly) {
    EXPECT_TRUE(FilesIn(folder).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, LockFolderUnusable,
                         testing::Values(FolderCase{"Missing", "none", false},
                                         FolderCase{"AFile", "a-file", false},
                                         FolderCase{"Unwritable", "read-only", true}),
                         [](const auto& info) { return std::string(info.param.title); });

// A release at exit (the ending signals' path) removes the file too.
TEST_F(PortLockTest, ReleaseAtExitRemovesTheFile) {
  fixtures::PtyPair pty;
  auto [port, err] = Open(pty.SlavePath(), driver_);
  ASSERT_FALSE(err) << err.Message();
  fixtures::PortObserver observer(pty.SlavePath());
  ASSERT_EQ(observer.ExclusiveMode(), 1);
  ASSERT_EQ(LockFileOwner(LockFile(pty.SlavePath())), ::getpid());

  serialport::ReleasePortsForExit();

  EXPECT_EQ(observer.ExclusiveMode(), 0);
  EXPECT_TRUE(FilesIn(locks_.path()).empty());
  EXPECT_FALSE(port->Close());
}

}  // namespace
