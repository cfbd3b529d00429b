/*
 * Ties a stdio stream to the terminal behind it, for its size, notice of resizes and immediate
 * output. Open turns away streams that cannot take cursor movements before it changes any signal
 * action, so a refusal leaves the process as it was. From then until destruction a handler records
 * each resize in a flag shared by the whole process, and the destructor restores the action saved
 * at Open.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include "report/terminal_device.h"
#include "support/errno_text.h"

namespace report {

namespace {

// Set by the handler of SIGWINCH, taken by Resized(): the signal is the process's.
std::atomic<bool> windowChanged{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

extern "C" void OnWindowChange(int /*signal*/) {
  windowChanged.store(true);
}

}  // namespace

struct TerminalDevice::State {
  std::FILE* out = nullptr;
  int fd = -1;
  struct sigaction previous {};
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
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  // Lets system calls that a resize interrupts, such as a blocked write, resume rather than fail
  // with EINTR.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, &state->previous) != 0) {
    *error = support::Error("SIGWINCH: " + support::ErrnoText(errno));
    return nullptr;
  }
  // Drops a change recorded for an earlier device.
  windowChanged.store(false);
  return std::unique_ptr<TerminalDevice>(new TerminalDevice(std::move(state)));
}

TerminalDevice::TerminalDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalDevice::~TerminalDevice() {
  ::sigaction(SIGWINCH, &state_->previous, nullptr);
}

std::optional<ScreenSize> TerminalDevice::Size() const {
  winsize size{};
  // A terminal whose size was never set may report 0 by 0, which counts as unknown.
  if (::ioctl(state_->fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return ScreenSize{size.ws_col, size.ws_row};
}

bool TerminalDevice::Resized() {
  // Reading and clearing are one step, so a signal arriving between them is not lost; several
  // resizes before a call count as one.
  return windowChanged.exchange(false);
}

void TerminalDevice::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), state_->out);
  std::fflush(state_->out);
}

}  // namespace report
