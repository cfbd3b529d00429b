#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace report {

struct ScreenSize {
  std::size_t columns = 80;
  std::size_t rows = 24;

  bool operator==(const ScreenSize&) const = default;
};

struct ScreenLine {
  std::string text;    // UTF-8 without control characters
  bool alarm = false;  // what needs a look: shown in reverse video

  bool operator==(const ScreenLine&) const = default;
};

// Where a board is drawn: a terminal (terminal.h), or a test's record of it.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual ScreenSize Size() = 0;
  // Whether the size changed since this was last asked.
  virtual bool Resized() = 0;
  // Shows `lines` from the top, one a row, as many as it has rows, each
  // within its columns; the rows below are left empty.
  virtual void Show(const std::vector<ScreenLine>& lines) = 0;
  // Whether the user asked to suspend the program (Ctrl-Z) since this was
  // last asked.
  virtual bool SuspendAsked() = 0;
  // Gives the screen back as it was found and stops the program until it is
  // continued (fg); the next Show takes the screen again.
  virtual void Suspend() = 0;
};

}  // namespace report
