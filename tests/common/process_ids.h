#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace fixtures {

// A process that lives, doing nothing, until the test is done with it: an
// owner that is alive.
class LiveProcess {
 public:
  LiveProcess() : LiveProcess(-1) {}
  // One that has the file at `path` open, as a terminal program has its port.
  explicit LiveProcess(const std::string& path) : LiveProcess(OpenForChild(path)) {}
  ~LiveProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  // The child keeps `heldFd` (no exec closes it); this process lets it go.
  explicit LiveProcess(int heldFd) : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
    if (heldFd >= 0)
      ::close(heldFd);
  }

  static int OpenForChild(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      throw std::runtime_error("open " + path);
    return fd;
  }

  pid_t pid_;
};

// The user a test process becomes to be refused what root may do anyway.
inline constexpr uid_t kNobody = 65534;

// Gives up root for the user nobody (for good: for a child process); true
// when the process runs as another user than root afterwards.
inline bool LeaveRoot() {
  if (::geteuid() != 0)
    return true;
  return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// The id of a process that has ended and been reaped: an owner that is gone.
inline pid_t EndedProcessId() {
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace fixtures
