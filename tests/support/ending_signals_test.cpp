// A process ended by SIGINT, SIGTERM or SIGHUP runs its last step first and
// still ends by that signal. Each case runs in a child process of its own.
#include "support/ending_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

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

void Tell(int fd, const char* text) {
  if (::write(fd, text, std::char_traits<char>::length(text)) < 0)
    ::_exit(99);
}

bool AllEndingSignalsBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
         sigismember(&mask, SIGHUP) == 1;
}

// The child: installs the last step (which takes a lock, as a port's release
// does, something no signal handler may do), starts a worker as the program
// does, says whether the worker has the signals blocked, and waits.
[[noreturn]] void RunChild(int out) {
  static std::mutex state;
  support::RunBeforeEndingSignals([out] {
    std::lock_guard lock(state);
    Tell(out, "R");
  });
  std::thread worker([out] { Tell(out, AllEndingSignalsBlocked() ? "B" : "U"); });
  worker.join();
  for (;;)
    ::pause();
}

class EndingSignalTest : public testing::TestWithParam<int> {};

TEST_P(EndingSignalTest, RunsTheLastStepThenEndsByTheSignal) {
  const int signal = GetParam();
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    RunChild(pipeFds[1]);
  }
  ::close(pipeFds[1]);

  EXPECT_EQ(ReadPipe(pipeFds[0], 1), "B");  // the worker cannot be picked for the signal
  ASSERT_EQ(::kill(child, signal), 0);
  EXPECT_EQ(ReadPipe(pipeFds[0], 2), "R");  // the last step, and then the pipe ends
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipeFds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
