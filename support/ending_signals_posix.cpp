#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <thread>
#include <utility>

#include "support/ending_signals.h"

namespace support {
namespace {

// Those that ask the process to end, and the one a write into a pipe with no
// reader raises.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Whether `signal` has the action it has when nobody set one: to end the process.
bool AtDefault(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

sigset_t SignalsAtDefault() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) {
    if (AtDefault(signal))
      sigaddset(&set, signal);
  }
  return set;
}

bool TakesAny(const sigset_t& set) {
  return std::any_of(std::begin(kEndingSignals), std::end(kEndingSignals),
                     [&](int signal) { return sigismember(&set, signal) == 1; });
}

sigset_t Only(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  return set;
}

// SIGPIPE is raised for the thread whose write failed, and a signal pending
// for one thread is not seen by another's sigwait; blocked there, it would
// stay pending for good. So every thread but the waiting one leaves it
// unblocked, and this handler passes it on to the waiting thread. Set once,
// before the handler is installed and before any other thread starts.
pthread_t waitingThread;

void PassOnToWaitingThread(int signal) {
  const int savedErrno = errno;
  pthread_kill(waitingThread, signal);
  errno = savedErrno;
}

void PassSigpipeOn(pthread_t waiter) {
  waitingThread = waiter;
  struct sigaction passOn {};
  passOn.sa_handler = PassOnToWaitingThread;
  sigemptyset(&passOn.sa_mask);
  passOn.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &passOn, nullptr);
  const sigset_t sigpipe = Only(SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
}

// Ends the process by `signal` with its default action, which is to end.
[[noreturn]] void EndBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  const sigset_t only = Only(signal);
  // raise() aims at this thread: unblocked here, the signal ends the process.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached
}

}  // namespace

void RunBeforeEndingSignals(std::function<void()> beforeEnd) {
  const sigset_t set = SignalsAtDefault();
  if (!TakesAny(set))
    return;  // every one was ignored or handled at start
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The waiting thread lives as long as the process; nothing waits for it.
  std::thread waiter([set, beforeEnd = std::move(beforeEnd)] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    beforeEnd();
    EndBy(signal);
  });
  if (sigismember(&set, SIGPIPE) == 1)
    PassSigpipeOn(waiter.native_handle());
  waiter.detach();
}

}  // namespace support
