// Text on a terminal: columns for wide and combining characters, and lines
// cut and wrapped at character boundaries, never inside a UTF-8 sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/terminal/screen_text.h"

namespace report {
namespace {

TEST(ScreenTextTest, ColumnsOfText) {
  struct Case {
    const char* text;
    std::size_t columns;
  };
  const std::vector<Case> cases{
      {"", 0},
      {"quorl.log", 9},
      {"日志", 4},                // CJK ideographs
      {"ＡＢ", 4},                // fullwidth forms
      {"ｱｲ", 2},                  // halfwidth katakana
      {"한국", 4},                // Hangul syllables
      {"Cafe\xCC\x81", 4},        // e and a combining acute accent
      {"ü", 1},                   // precomposed
      {"a\xF0\xA0\x80\x80z", 4},  // a CJK ideograph beyond the first plane
      {"\xF0\x9F\x98\x80", 2},    // an emoji of East Asian width W
      {"\x1B[2J", 4},             // an escape is shown as '?'
      {"\xFF\xFE", 2},            // bytes that are no UTF-8
      {"\xE6\x97", 2},            // a sequence cut short: one '?' a byte
      {"\xC0\xAF", 2},            // an overlong form
      {"\xED\xA0\x80", 3},        // a surrogate
      {"\xE2\x80\xAE", 1},        // right-to-left override, shown as '?'
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextColumns(c.text), c.columns) << c.text;
}

TEST(ScreenTextTest, FittingCutsAtCharacterBoundariesAndMarksTheCut) {
  struct Case {
    const char* text;
    std::size_t columns;
    const char* start;  // FitColumns
    const char* end;    // FitColumnsKeepingEnd
  };
  const std::vector<Case> cases{
      {"quorl.log", 9, "quorl.log", "quorl.log"},
      {"quorl.log", 20, "quorl.log", "quorl.log"},
      {"quorl.log", 6, "quorl~", "~l.log"},
      {"quorl.log", 1, "~", "~"},
      {"quorl.log", 0, "", ""},
      {"日志文件", 8, "日志文件", "日志文件"},
      {"日志文件", 7, "日志文~", "~志文件"},
      {"日志文件", 6, "日志~", "~文件"},  // a wide character never stands half out
      {"a日志", 2, "a~", "~"},
      {"\x1B[31m红", 4, "?[3~", "~m红"},
      {"\xE6\x97\xA5\xE6\x97", 3, "日~", "~??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitColumns(c.text, c.columns), c.start) << c.text << " in " << c.columns;
    EXPECT_EQ(FitColumnsKeepingEnd(c.text, c.columns), c.end) << c.text << " in " << c.columns;
  }
  EXPECT_EQ(PadColumns("日志", 6), "日志  ");
  EXPECT_EQ(PadColumnsLeft("日志", 6), "  日志");
  EXPECT_EQ(PadColumns("日志文件", 5), "日志~");  // the cut leaves a column short
  EXPECT_EQ(TextColumns(PadColumns("日志文件", 5)), 5U);
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Every width from nothing to more than enough, on text that mixes one-,
// two-, three- and four-byte characters of one and two columns: the start
// that is kept is the text's own bytes up to a character boundary.
TEST(ScreenTextTest, EveryCutOfMixedTextKeepsWholeCharacters) {
  const std::string text = "COM3 日志ü/ＡＢ\xF0\xA0\x80\x80-e\xCC\x81 한국";
  for (std::size_t columns = 0; columns <= TextColumns(text) + 1; ++columns) {
    const std::string fitted = FitColumns(text, columns);
    EXPECT_LE(TextColumns(fitted), columns);
    const bool cut = fitted.size() < text.size();
    const std::string kept = cut && !fitted.empty() ? fitted.substr(0, fitted.size() - 1) : fitted;
    ASSERT_EQ(text.compare(0, kept.size(), kept), 0) << columns;
    EXPECT_FALSE(kept.size() < text.size() && IsContinuationByte(text[kept.size()])) << columns;
    if (cut && columns > 0) {
      EXPECT_EQ(fitted.back(), '~') << columns;
      EXPECT_GE(TextColumns(fitted) + 1, columns) << "no more than a wide character's half lost";
    }
  }
}

TEST(ScreenTextTest, WrappingBreaksBetweenWordsAndLongWordsBetweenCharacters) {
  struct Case {
    const char* text;
    std::size_t columns;
    std::size_t indent;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"* Device 2 never answered: 9 polls sent.",
       16,
       2,
       {"* Device 2 never", "  answered: 9", "  polls sent."}},
      {"short", 16, 2, {"short"}},
      {"", 16, 2, {""}},
      {"two  spaces", 40, 0, {"two spaces"}},
      {"* 第二车间总线日志文件", 10, 2, {"* 第二车间", "  总线日志", "  文件"}},
      {"* 第二车间总线日志文件", 9, 2, {"* 第二车", "  间总线", "  日志文", "  件"}},
      {"abcdefghij", 4, 8, {"abcd", "efgh", "ij"}},  // no room for the indent: none
      {"日", 1, 0, {""}},                            // too wide for any line
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = WrapColumns(c.text, c.columns, c.indent);
    EXPECT_EQ(lines, c.lines) << c.text << " in " << c.columns;
    for (const std::string& line : lines)
      EXPECT_LE(TextColumns(line), c.columns) << line;
  }
}

}  // namespace
}  // namespace report
