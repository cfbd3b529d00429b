#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "support/ending_signals.h"

namespace support {
namespace {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process by `signal` with its default action, which is to end.
[[noreturn]] void EndBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // raise() aims at this thread: unblocked here, the signal ends the process.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached
}

}  // namespace

void RunBeforeEndingSignals(std::function<void()> beforeEnd) {
  const sigset_t set = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The waiting thread lives as long as the process; nothing waits for it.
  std::thread([set, beforeEnd = std::move(beforeEnd)] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    beforeEnd();
    EndBy(signal);
  }).detach();
}

}  // namespace support
