/*
 * Implements the file and stream functions with POSIX calls; failures are told by errno or
 * returned as its value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "report/platform_io.h"

namespace report {

std::FILE* OpenForReading(const std::string& path) {
  // The "e" sets close-on-exec, so that a program started from this one does not inherit the file.
  return std::fopen(path.c_str(), "rbe");
}

std::FILE* OpenForWriting(const std::string& path) {
  return std::fopen(path.c_str(), "wbe");
}

int WritableError(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode))
      return EISDIR;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  // Only ENOENT leaves the chance of creating the file; another error is already the answer.
  if (errno != ENOENT)
    return errno;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Creating a file takes write and search permission on its folder. A bare name has no parent
  // path, so the current folder is asked.
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool OpenClosedStandardStreams() {
  bool inClosed = false;
  // In order: each open takes the lowest number free, the one found closed.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    inClosed = inClosed || fd == STDIN_FILENO;
    ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
  return inClosed;
}

void UseBinaryStdin() {}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace report
