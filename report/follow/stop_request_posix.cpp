#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "report/follow/stop_request.h"
#include "support/errno_text.h"
#include "support/owned_fd_posix.h"

namespace report {

struct StopRequest::State {
  support::OwnedFd wait;    // the pipe's read end
  support::OwnedFd notify;  // its write end, where the handler writes
};

namespace {

// Where the handler writes: a signal handler reaches nothing but such a global.
std::atomic<int> requestPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// SIGHUP (the terminal closed) and SIGQUIT (Ctrl-\) end it as SIGINT does,
// with the terminal given back and the summary, unless the program was
// started with them ignored (nohup): those stay ignored.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr bool kUnlessIgnored[] = {false, false, true, true};
struct sigaction previous[std::size(kStopSignals)];
// A write to a pipe whose reader has gone fails with EPIPE instead of ending
// the program, with or without the metrics server (which ignores SIGPIPE for
// its sockets): the follower then ends by itself and says so.
struct sigaction previousPipe;

// One byte into the pipe, which wakes whoever waits on its read end.
extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  const int fd = requestPipe.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already says it
  }
  errno = savedErrno;
}

}  // namespace

std::unique_ptr<StopRequest> StopRequest::Take(support::Error* error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = support::Error(support::ErrnoText(errno));
    return nullptr;
  }
  std::unique_ptr<StopRequest> request(new StopRequest(
      std::make_unique<State>(State{support::OwnedFd(fds[0]), support::OwnedFd(fds[1])})));
  requestPipe.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &previous[i]);
    if (!kUnlessIgnored[i] || previous[i].sa_handler != SIG_IGN)
      sigaction(kStopSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
  return request;
}

StopRequest::StopRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The pipe is closed after: no handler writes to it any more.
StopRequest::~StopRequest() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  requestPipe.store(-1);
}

std::intptr_t StopRequest::WaitHandle() const {
  return state_->wait.Get();
}

bool StopRequest::Requested() {
  char byte = 0;
  if (!requested_ && ::read(state_->wait.Get(), &byte, 1) == 1)
    requested_ = true;
  return requested_;
}

void StopRequest::Sleep(std::chrono::milliseconds timeout) {
  if (requested_)
    return;
  pollfd request{state_->wait.Get(), POLLIN, 0};
  ::poll(&request, 1, static_cast<int>(timeout.count()));
}

}  // namespace report
