#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "report/prometheus/metrics_file.h"
#include "support/errno_text.h"
#include "support/owned_fd_posix.h"

namespace report {
namespace {

support::Error Failed(std::string_view what, const std::string& path, int errnoValue) {
  return support::Error(
      fmt::format("cannot {} the metrics file {}: {}", what, path, support::ErrnoText(errnoValue)));
}

const char* Occupant(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  return "a special file";
}

// Whether `path` may be replaced: nothing there, or a regular file. lstat: a
// link is judged as itself, never by what it points at.
support::Error CheckTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0)
    return errno == ENOENT ? support::Error() : Failed("write", path, errno);
  if (S_ISREG(status.st_mode))
    return {};
  return MetricsFileOccupied(path, Occupant(status.st_mode));
}

// The whole text, or errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

// No fsync: the file is written again within a second, and a reader needs it
// whole, not lasting; the rename gives that. What appears at `path` after the
// check is replaced, never written through: rename does not follow a link.
support::Error WriteMetricsFile(const std::string& path, std::string_view text) {
  if (support::Error refused = CheckTarget(path))
    return refused;
  std::string temporary = MetricsTemporaryPattern(path);
  // O_EXCL under a fresh name: an existing file or link there is never used.
  support::OwnedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd)
    return Failed("write", path, errno);
  // mkostemp makes it 0600; the collector runs as another user.
  int failure = ::fchmod(fd.Get(), 0644) != 0 ? errno : WriteAll(fd.Get(), text);
  // close can report a write that failed late (a full disk on some file systems).
  if (!fd.Close() && failure == 0)
    failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return Failed("write", temporary, failure);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = errno;
    ::unlink(temporary.c_str());
    return Failed("replace", path, failure);
  }
  return {};
}

}  // namespace report
