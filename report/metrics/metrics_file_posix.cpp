#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "report/metrics/metrics_file.h"
#include "support/errno_text.h"

namespace report {
namespace {

support::Error Failed(std::string_view what, const std::string& path, int errnoValue) {
  return support::Error(
      fmt::format("cannot {} the metrics file {}: {}", what, path, support::ErrnoText(errnoValue)));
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
// whole, not lasting; the rename gives that.
support::Error WriteMetricsFile(const std::string& path, std::string_view text) {
  const std::string temporary = MetricsTemporaryPath(path);
  // 0644 before the umask: the collector runs as another user.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return Failed("write", temporary, errno);
  int failure = WriteAll(fd, text);
  // close can report a write that failed late (a full disk on some file systems).
  if (::close(fd) != 0 && failure == 0)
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
