// The textfile on POSIX: only a regular file is ever replaced, whoever runs
// the program; the file is readable by the collector whatever the umask; and
// a write that fails part way leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report/prometheus/metrics_file.h"
#include "support/errno_text.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace report {
namespace {

using fixtures::FolderEntries;

// A socket bound at `path`, left there when the descriptor closes.
bool BindSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

struct stat Lstat(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

// Each made in a scratch folder at the metrics file's name, beside a regular
// file a link could lead to: the write is refused, naming what is there, and
// leaves it and its neighbour as they were. A device node needs the right to
// make one (root); where it is missing, that case is skipped and says so.
TEST(MetricsFile, ReplacesNothingButARegularFile) {
  const struct {
    const char* occupant;
    std::function<bool(const std::string& path)> make;
  } cases[] = {
      {"a symbolic link",
       [](const std::string& p) { return ::symlink("other.txt", p.c_str()) == 0; }},
      {"a symbolic link", [](const std::string& p) { return ::symlink("absent", p.c_str()) == 0; }},
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"a device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"a socket", BindSocket},
  };
  std::string notMade;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.occupant);
    const fixtures::TempDir folder;
    const std::string other = fixtures::WriteFile(folder.str() + "/other.txt", "not ours\n");
    const std::string path = folder.str() + "/quorl.prom";
    if (!c.make(path)) {
      notMade += std::string(" ") + c.occupant + " (" + support::ErrnoText(errno) + ")";
      continue;
    }
    const struct stat before = Lstat(path);
    const std::vector<std::string> entries = FolderEntries(folder.path());

    const support::Error err = WriteMetricsFile(path, "quorl_starts_total 1\n");
    if (!err) {
      ADD_FAILURE() << "written over " << c.occupant;
      continue;
    }
    EXPECT_NE(err.Message().find(path), std::string::npos) << err.Message();
    EXPECT_NE(err.Message().find(std::string(c.occupant) + " is there"), std::string::npos)
        << err.Message();

    const struct stat after = Lstat(path);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(fixtures::ReadFile(other), "not ours\n");
    EXPECT_EQ(FolderEntries(folder.path()), entries);  // no file made beside it
  }
  if (!notMade.empty() && !HasFailure())
    GTEST_SKIP() << "not made here:" << notMade;
}

// The collector runs as another user: 0644 whatever the umask, and also
// when the file it replaces had other rights.
TEST(MetricsFile, IsReadableByAllWhateverTheUmask) {
  const fixtures::TempDir folder;
  const std::string path = folder.str() + "/quorl.prom";
  const mode_t umask = ::umask(077);
  support::Error err = WriteMetricsFile(path, "quorl_starts_total 1\n");
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(Lstat(path).st_mode & 07777, 0644U);
  ::chmod(path.c_str(), 0600);
  err = WriteMetricsFile(path, "quorl_starts_total 2\n");
  ::umask(umask);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(Lstat(path).st_mode & 07777, 0644U);
  EXPECT_EQ(fixtures::ReadFile(path), "quorl_starts_total 2\n");
}

// A write that fails part way, as on a full disk: here a file size limit,
// which needs no privilege, makes write() fail with EFBIG past 4 KiB.
TEST(MetricsFile, AWriteThatFailsPartWayLeavesTheFileAsItWas) {
  const fixtures::TempDir folder;
  const std::string path = folder.str() + "/quorl.prom";
  ASSERT_FALSE(WriteMetricsFile(path, "quorl_starts_total 1\n"));

  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{4096, limit.rlim_max};
  // Ignored, SIGXFSZ leaves the failure to write() as an error value.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const support::Error err = WriteMetricsFile(path, std::string(std::size_t{64} << 10, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_TRUE(err) << "64 KiB written under a 4 KiB limit";
  EXPECT_NE(err.Message().find(support::ErrnoText(EFBIG)), std::string::npos) << err.Message();
  EXPECT_EQ(fixtures::ReadFile(path), "quorl_starts_total 1\n");
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"quorl.prom"});
}

}  // namespace
}  // namespace report
