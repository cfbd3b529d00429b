#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "report/terminal/screen.h"
#include "support/error.h"

namespace report {

// What drawing on a terminal needs from the system, one source per platform:
// the terminal's size and whether it changed, and writing to it. On POSIX the
// size comes from TIOCGWINSZ and a change from SIGWINCH; on Windows both from
// the console, which is switched to take VT sequences while this is open.
//
// One at a time per process: a change of size and Ctrl-Z are signals to the
// process.
class TerminalDevice {
 public:
  // The terminal that `out` writes to; nothing when it is none, or one that
  // cannot take VT sequences (`error` says which).
  static std::unique_ptr<TerminalDevice> Open(std::FILE* out, support::Error* error);
  ~TerminalDevice();  // gives back what Open changed
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Its columns and rows; nothing when the system does not tell.
  std::optional<ScreenSize> Size() const;
  // Whether its size changed since this was last asked.
  bool Resized();
  // Writes UTF-8 text and VT sequences, all of it.
  void Write(std::string_view text);
  // Whether Ctrl-Z asked to stop the program since this was last asked
  // (POSIX: SIGTSTP, taken only where its action was the default one);
  // never on Windows, which has no such thing.
  bool SuspendAsked();
  // Stops the program until it is continued.
  void StopUntilContinued();

  struct State;  // the platform's own

 private:
  explicit TerminalDevice(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace report
