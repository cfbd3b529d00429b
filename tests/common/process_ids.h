#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

// A process that lives, doing nothing, until the test is done with it: an
// owner that is alive.
class LiveProcess {
 public:
  LiveProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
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
