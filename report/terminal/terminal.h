#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/terminal/screen.h"
#include "report/terminal/terminal_device.h"
#include "support/error.h"

namespace report {

// A terminal drawn on with VT sequences, which every terminal emulator and
// the Windows 10 console take: the board goes on the alternate screen with
// the cursor hidden, and the screen that was there comes back, with its
// cursor, when this ends. Each row is written in place, so nothing flickers.
class Terminal : public Screen {
 public:
  // The terminal that `out` writes to; nothing when it is none, or one that
  // takes no VT sequences (`error` says which). The screen is taken at the
  // first Show.
  static std::unique_ptr<Terminal> Take(std::FILE* out, support::Error* error);
  ~Terminal() override;  // the screen and the cursor as they were
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  ScreenSize Size() override;
  bool Resized() override;
  void Show(const std::vector<ScreenLine>& lines) override;
  bool SuspendAsked() override;
  void Suspend() override;

 private:
  explicit Terminal(std::unique_ptr<TerminalDevice> device) : device_(std::move(device)) {}

  std::unique_ptr<TerminalDevice> device_;
  bool taken_ = false;
  ScreenSize size_;
  bool clearFirst_ = true;  // after a change of size, what the terminal kept is wiped
};

// The VT text that puts `lines` on a screen of `size`, all of its rows.
std::string FrameText(const std::vector<ScreenLine>& lines, ScreenSize size, bool clearFirst);

// The VT text that takes the screen for the board, and that gives it back.
std::string TakeScreenText();
std::string GiveBackScreenText();

}  // namespace report
