// A process ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE runs its last step
// first and still ends by that signal; one of them that the process was
// started with ignored stays ignored. Each case runs in a child process of
// its own.
#include "support/ending_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Everything the child's pipe carried until `want` bytes came or it closed.
std::string ReadPipe(int fd, std::size_t want) {
  std::string text;
  while (text.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
      break;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - text.size()));
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Tell(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0)
    ::_exit(99);
}

// Which of the ending signals the calling thread blocks: 'b' or 'u' for each,
// in the order of kEndingSignals.
std::string BlockedHere() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::string blocked;
  for (const int signal : kEndingSignals)
    blocked += sigismember(&mask, signal) == 1 ? 'b' : 'u';
  return blocked;
}

// What the mask of a worker must be: the three that ask to end blocked, so
// that no worker is picked for them; SIGPIPE open, as it is raised for the
// thread that wrote; an ignored one left alone.
std::string WorkerMask(int ignored) {
  std::string mask;
  for (const int signal : kEndingSignals)
    mask += signal != SIGPIPE && signal != ignored ? 'b' : 'u';
  return mask;
}

struct ChildPlan {
  int ignoredAtStart = 0;           // a signal ignored before the program starts
  bool writesToClosedPipe = false;  // a worker writes into a pipe nobody reads
};

// Writes a byte into a pipe whose reader is gone; 'E' when the write failed
// with EPIPE and the thread goes on.
std::string WriteToClosedPipe() {
  int fds[2];
  if (::pipe(fds) != 0)
    ::_exit(98);
  ::close(fds[0]);
  const bool brokenPipe = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
  ::close(fds[1]);
  return brokenPipe ? "E" : "W";
}

// The child: starts as a program does (every ending signal at its default
// action, whatever the test runner has, unless the plan ignores one), installs
// the last step (which takes a lock, as a port's release does, something no
// signal handler may do), starts a worker as the program does, says which
// signals the worker blocks, and waits.
[[noreturn]] void RunChild(int out, ChildPlan plan) {
  for (const int signal : kEndingSignals)
    ::signal(signal, signal == plan.ignoredAtStart ? SIG_IGN : SIG_DFL);
  static std::mutex state;
  support::RunBeforeEndingSignals([out] {
    std::lock_guard lock(state);
    Tell(out, "R");
  });
  std::thread worker([out, plan] {
    Tell(out, BlockedHere());
    if (plan.writesToClosedPipe)
      Tell(out, WriteToClosedPipe());
  });
  worker.join();
  for (;;)
    ::pause();
}

class Child {
 public:
  explicit Child(ChildPlan plan) {
    int fds[2];
    if (::pipe(fds) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      RunChild(fds[1], plan);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::string Read(std::size_t bytes) { return ReadPipe(out_, bytes); }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // The signal that ended it, or -1 (and the exit status in the failure).
  int EndSignal() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
      return -1;
    reaped_ = true;
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

std::string SignalName(const testing::TestParamInfo<int>& info) {
  return sigabbrev_np(info.param);
}

class EndingSignalTest : public testing::TestWithParam<int> {};

TEST_P(EndingSignalTest, RunsTheLastStepThenEndsByTheSignal) {
  const int signal = GetParam();
  Child child({});
  EXPECT_EQ(child.Read(4), WorkerMask(0));
  child.Signal(signal);
  EXPECT_EQ(child.Read(2), "R");  // the last step, and then the pipe ends
  EXPECT_EQ(child.EndSignal(), signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, testing::ValuesIn(kEndingSignals), SignalName);

// A signal ignored at start: neither taken nor blocked, so it does nothing;
// another one still ends the process after the last step.
class IgnoredAtStartTest : public testing::TestWithParam<int> {};

TEST_P(IgnoredAtStartTest, StaysIgnoredAndAnotherStillEnds) {
  const int ignored = GetParam();
  const int other = ignored == SIGTERM ? SIGINT : SIGTERM;
  Child child({.ignoredAtStart = ignored});
  EXPECT_EQ(child.Read(4), WorkerMask(ignored));
  child.Signal(ignored);  // discarded as it is sent
  child.Signal(other);
  EXPECT_EQ(child.Read(2), "R");
  EXPECT_EQ(child.EndSignal(), other);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStartTest, testing::ValuesIn(kEndingSignals),
                         SignalName);

// SIGPIPE raised by a worker's own write, the way a log into a pipe whose
// reader went away raises it: at its default it ends the process after the
// last step; ignored at start, the write fails and the process goes on.
TEST(BrokenPipe, AWorkersWriteEndsTheProcessAfterTheLastStep) {
  Child child({.writesToClosedPipe = true});
  EXPECT_EQ(child.Read(4), WorkerMask(0));
  std::string told = child.Read(3);  // until the pipe ends
  std::erase(told, 'E');             // the writer's own word may come before the end or not
  EXPECT_EQ(told, "R");
  EXPECT_EQ(child.EndSignal(), SIGPIPE);
}

TEST(BrokenPipe, IgnoredAtStartTheWriteFailsAndTheProcessGoesOn) {
  Child child({.ignoredAtStart = SIGPIPE, .writesToClosedPipe = true});
  EXPECT_EQ(child.Read(4), WorkerMask(SIGPIPE));
  EXPECT_EQ(child.Read(1), "E");
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Read(2), "R");
  EXPECT_EQ(child.EndSignal(), SIGTERM);
}

}  // namespace
