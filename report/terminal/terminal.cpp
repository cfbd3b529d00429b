/*
 * Draws the board by composing VT text and writing it to the device. The free functions only build
 * strings; Terminal keeps whether the screen is taken, the size last asked for and whether to wipe
 * first. Show takes the screen when needed, and Suspend and the destructor give it back.
 */
#include "report/terminal/terminal.h"

#include <fmt/format.h>

#include "report/terminal/screen_text.h"

namespace report {

namespace {

// The VT sequences the board uses, and no others.
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";  // saves the cursor, too
constexpr std::string_view kMainScreen = "\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Without wrapping, a character in the last column never scrolls the screen.
constexpr std::string_view kNoWrap = "\x1b[?7l";
constexpr std::string_view kWrap = "\x1b[?7h";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kClearToLineEnd = "\x1b[K";
constexpr std::string_view kReverse = "\x1b[7m";
constexpr std::string_view kPlain = "\x1b[0m";

// Rows and columns count from 0 here but from 1 in the sequence, so MoveTo(0, 0) gives "1;1".
std::string MoveTo(std::size_t row, std::size_t column) {
  return fmt::format("\x1b[{};{}H", row + 1, column + 1);
}

// Nothing said about the size: the console of old.
constexpr ScreenSize kUsualSize{80, 24};

}  // namespace

std::string TakeScreenText() {
  // The switch comes before the clear, so that only the alternate screen is wiped.
  return fmt::format("{}{}{}{}", kAlternateScreen, kHideCursor, kNoWrap, kClearScreen);
}

std::string GiveBackScreenText() {
  return fmt::format("{}{}{}{}", kPlain, kWrap, kShowCursor, kMainScreen);
}

std::string FrameText(const std::vector<ScreenLine>& lines, ScreenSize size, bool clearFirst) {
  std::string frame(clearFirst ? kClearScreen : "");
  for (std::size_t row = 0; row < size.rows; ++row) {
    frame += MoveTo(row, 0);
    std::size_t columns = 0;
    if (row < lines.size()) {
      // The text is fitted before the reverse sequences go round it, so their bytes are not
      // counted as columns.
      const std::string text = FitColumns(lines[row].text, size.columns);
      columns = TextColumns(text);
      if (lines[row].alarm)
        frame += fmt::format("{}{}{}", kReverse, text, kPlain);
      else
        frame += text;
    }
    // A clear from the last column would take its character too.
    if (columns < size.columns)
      frame += kClearToLineEnd;
  }
  return frame;
}

std::unique_ptr<Terminal> Terminal::Take(std::FILE* out, support::Error* error) {
  std::unique_ptr<TerminalDevice> device = TerminalDevice::Open(out, error);
  if (!device)
    return nullptr;
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Terminal>(new Terminal(std::move(device)));
}

Terminal::~Terminal() {
  // After a Suspend with no Show since, the screen has already been given back.
  if (taken_)
    device_->Write(GiveBackScreenText());
}

// Show draws with the size stored here, so a change takes effect only once this is called.
ScreenSize Terminal::Size() {
  const ScreenSize size = device_->Size().value_or(kUsualSize);
  if (size != size_)
    clearFirst_ = true;
  size_ = size;
  return size_;
}

bool Terminal::Resized() {
  return device_->Resized();
}

bool Terminal::SuspendAsked() {
  return device_->SuspendAsked();
}

void Terminal::Suspend() {
  // The screen goes back before the program stops, since nothing here runs until it is continued.
  if (taken_)
    device_->Write(GiveBackScreenText());
  taken_ = false;
  clearFirst_ = true;
  device_->StopUntilContinued();
}

void Terminal::Show(const std::vector<ScreenLine>& lines) {
  std::string text;
  if (!taken_) {
    text = TakeScreenText();
    taken_ = true;
  }
  // The taking sequences and the frame go out in one write.
  text += FrameText(lines, size_, clearFirst_);
  clearFirst_ = false;
  device_->Write(text);
}

}  // namespace report
