#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "report/terminal/terminal_device.h"
#include "support/errno_text.h"

namespace report {

namespace {

// Set by the handlers of SIGWINCH and SIGTSTP, taken by Resized() and
// SuspendAsked(): the signals are the process's.
std::atomic<bool> windowChanged{false};
std::atomic<bool> suspendAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

extern "C" void OnWindowChange(int /*signal*/) {
  windowChanged.store(true);
}

extern "C" void OnSuspend(int /*signal*/) {
  suspendAsked.store(true);
}

// Takes `signal` with `handler`, keeping its action before in `previous`.
bool TakeSignal(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal, &action, previous) == 0;
}

}  // namespace

struct TerminalDevice::State {
  std::FILE* out = nullptr;
  int fd = -1;
  struct sigaction previousWinch {};
  std::optional<struct sigaction> previousTstp;  // when it was taken
};

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::FILE* out, support::Error* error) {
  const int fd = ::fileno(out);
  if (fd < 0 || !::isatty(fd)) {
    *error = support::Error("not a terminal");
    return nullptr;
  }
  // A terminal that says it takes no escape sequences gets none. quorl-report
  // has one thread and never changes its environment.
  const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe)
  if (!term || std::string(term).empty() || std::string(term) == "dumb") {
    *error = support::Error("the terminal (TERM=" + std::string(term ? term : "") +
                            ") takes no cursor movements");
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->out = out;
  state->fd = fd;
  if (!TakeSignal(SIGWINCH, OnWindowChange, &state->previousWinch)) {
    *error = support::Error("SIGWINCH: " + support::ErrnoText(errno));
    return nullptr;
  }
  windowChanged.store(false);
  // Ctrl-Z that was ignored when the program started (no job control) stays so.
  struct sigaction tstp {};
  if (::sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_DFL &&
      TakeSignal(SIGTSTP, OnSuspend, &tstp))
    state->previousTstp = tstp;
  suspendAsked.store(false);
  return std::unique_ptr<TerminalDevice>(new TerminalDevice(std::move(state)));
}

TerminalDevice::TerminalDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalDevice::~TerminalDevice() {
  ::sigaction(SIGWINCH, &state_->previousWinch, nullptr);
  if (state_->previousTstp)
    ::sigaction(SIGTSTP, &*state_->previousTstp, nullptr);
}

std::optional<ScreenSize> TerminalDevice::Size() const {
  winsize size{};
  if (::ioctl(state_->fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return ScreenSize{size.ws_col, size.ws_row};
}

bool TerminalDevice::Resized() {
  return windowChanged.exchange(false);
}

bool TerminalDevice::SuspendAsked() {
  return suspendAsked.exchange(false);
}

// SIGSTOP as the default action of SIGTSTP would: the shell sees the job stopped.
void TerminalDevice::StopUntilContinued() {
  std::raise(SIGSTOP);
}

void TerminalDevice::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), state_->out);
  std::fflush(state_->out);
}

}  // namespace report
