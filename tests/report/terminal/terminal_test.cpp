// The VT text the board is drawn with: each row written in place and cleared
// after its text, alarms in reverse video, and the screen given back with
// every mode that taking it changed set back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "report/terminal/terminal.h"

namespace report {
namespace {

TEST(TerminalTextTest, EachRowIsWrittenInPlaceAndClearedAfterItsText) {
  struct Case {
    const char* name;
    std::vector<ScreenLine> lines;
    ScreenSize size;
    bool clearFirst;
    std::string frame;
  };
  const std::vector<Case> cases{
      {"short lines and empty rows",
       {{"ab"}, {"c"}},
       {4, 3},
       false,
       "\x1b[1;1Hab\x1b[K\x1b[2;1Hc\x1b[K\x1b[3;1H\x1b[K"},
      // A clear at the last column would wipe the character written there.
      {"a full row", {{"abcd"}}, {4, 1}, false, "\x1b[1;1Habcd"},
      {"wide characters", {{"日志"}, {"日a"}}, {4, 2}, false, "\x1b[1;1H日志\x1b[2;1H日a\x1b[K"},
      {"too long for the row",
       {{"abcdef"}, {"日志文"}},
       {5, 2},
       false,
       "\x1b[1;1Habcd~\x1b[2;1H日志~"},
      {"an alarm", {{"PAUSED", true}}, {8, 1}, false, "\x1b[1;1H\x1b[7mPAUSED\x1b[0m\x1b[K"},
      {"more lines than rows", {{"a"}, {"b"}}, {3, 1}, false, "\x1b[1;1Ha\x1b[K"},
      {"after a change of size", {{"a"}}, {3, 1}, true, "\x1b[2J\x1b[1;1Ha\x1b[K"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameText(c.lines, c.size, c.clearFirst), c.frame) << c.name;
}

// Every private mode that taking the screen sets ("\x1b[?Nh" or "l") is set
// the other way when it is given back.
TEST(TerminalTextTest, GivingTheScreenBackUndoesEveryModeTakingItSet) {
  const std::regex mode("\x1b\\[\\?(\\d+)([hl])");
  const std::string take = TakeScreenText();
  const std::string giveBack = GiveBackScreenText();
  int modes = 0;
  for (auto m = std::sregex_iterator(take.begin(), take.end(), mode); m != std::sregex_iterator();
       ++m, ++modes) {
    const std::string undo = "\x1b[?" + (*m)[1].str() + ((*m)[2] == "h" ? "l" : "h");
    EXPECT_NE(giveBack.find(undo), std::string::npos) << "mode " << (*m)[1];
  }
  EXPECT_GE(modes, 3) << "the alternate screen, the cursor and wrapping";
  // The alternate screen is left last, when all else is as it was.
  EXPECT_TRUE(giveBack.ends_with("\x1b[?1049l"));
  // Colours are reset before the shell's screen is back.
  EXPECT_NE(giveBack.find("\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace report
