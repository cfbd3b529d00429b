#include <io.h>
#include <windows.h>

#include <string>

#include "report/terminal/terminal_device.h"
#include "support/win32_text.h"

namespace report {

struct TerminalDevice::State {
  HANDLE console = INVALID_HANDLE_VALUE;
  DWORD previousMode = 0;
  std::optional<ScreenSize> size;  // when last asked
};

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::FILE* out, support::Error* error) {
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
    *error = support::Error("not a console");
    return nullptr;
  }
  // Consoles before Windows 10 refuse VT sequences: they get plain lines.
  if (!SetConsoleMode(console,
                      mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    *error = support::Error("the console takes no VT sequences: " +
                            support::SystemMessage(GetLastError()));
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->console = console;
  state->previousMode = mode;
  auto device = std::unique_ptr<TerminalDevice>(new TerminalDevice(std::move(state)));
  device->state_->size = device->Size();
  return device;
}

TerminalDevice::TerminalDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalDevice::~TerminalDevice() {
  SetConsoleMode(state_->console, state_->previousMode);
}

std::optional<ScreenSize> TerminalDevice::Size() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(state_->console, &info))
    return std::nullopt;
  // The window onto the buffer is what is seen.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns <= 0 || rows <= 0)
    return std::nullopt;
  return ScreenSize{static_cast<std::size_t>(columns), static_cast<std::size_t>(rows)};
}

// A console tells no one of its new size: it is compared with the last one.
bool TerminalDevice::Resized() {
  const std::optional<ScreenSize> size = Size();
  const bool changed = size != state_->size;
  state_->size = size;
  return changed;
}

bool TerminalDevice::SuspendAsked() {
  return false;
}

void TerminalDevice::StopUntilContinued() {}

// As wide characters, so that the console shows them whatever its code page.
void TerminalDevice::Write(std::string_view text) {
  const std::wstring wide = support::WideFromUtf8(text);
  const wchar_t* next = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(state_->console, next, left, &written, nullptr) || written == 0)
      return;
    next += written;
    left -= written;
  }
}

}  // namespace report
