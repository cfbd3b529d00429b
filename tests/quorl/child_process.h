#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fixtures {

// A program run with its standard output and standard error in pipes. Every
// wait is bounded; a child still running at the end is killed and reaped.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // argv[0] is `path`, as a shell would pass it.
  ChildProcess(const std::string& path, const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("posix_spawn " + path);
    }
  }

  ~ChildProcess() {
    Kill();
    if (outFd_ >= 0)
      ::close(outFd_);
    if (errFd_ >= 0)
      ::close(errFd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Collects output until the child has ended; false when `timeout` passed first.
  bool WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!Reap()) {
      if (Clock::now() >= deadline)
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    while (outFd_ >= 0 || errFd_ >= 0) {  // what it wrote just before it ended
      if (Clock::now() >= deadline)
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Collects output until standard error contains `text`; false on timeout.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (err_.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || (errFd_ < 0 && Reap()))
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Collects output for `period`; true when the child is still running after it.
  bool RunsFor(std::chrono::milliseconds period) {
    const auto until = Clock::now() + period;
    while (Clock::now() < until) {
      if (Reap())
        return false;
      Pump(std::chrono::milliseconds(20));
    }
    return !Reap();
  }

  void Kill() {
    if (pid_ > 0 && !Reap()) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      exited_ = true;
      status_ = status;
    }
  }

  // The exit status of a child that ended by itself; -1 otherwise.
  int ExitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  bool Reap() {
    if (exited_ || pid_ <= 0)
      return exited_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = status;
    }
    return exited_;
  }

  void Pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
      std::this_thread::sleep_for(wait);
      return;
    }
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0)
      return;
    Drain(fds[0], outFd_, out_);
    Drain(fds[1], errFd_, err_);
  }

  static void Drain(const pollfd& p, int& fd, std::string& into) {
    if (fd < 0 || p.revents == 0)
      return;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_;
  std::string err_;
};

}  // namespace fixtures
