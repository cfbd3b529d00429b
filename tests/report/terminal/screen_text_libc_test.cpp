// The columns of characters against the C library's wcwidth(), an
// implementation of the same Unicode tables made apart from ours, over the
// blocks where the board's texts (file names, above all) may take them from:
// Latin, combining accents, CJK, Hangul, fullwidth forms, emoji.
#include <gtest/gtest.h>

#include <locale.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "report/terminal/screen_text.h"

namespace report {
namespace {

// UTF-8 for a code point, written out here so the decoder under test is not
// its own oracle.
std::string Utf8(char32_t c) {
  const auto byte = [](char32_t b) { return static_cast<char>(b); };
  if (c < 0x80)
    return {byte(c)};
  if (c < 0x800)
    return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
  return {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
          byte(0x80 | (c & 0x3F))};
}

TEST(ScreenTextLibcTest, ColumnsAgreeWithTheCLibraryOnWhatItKnows) {
  // The locale of this thread only.
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr)
    GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t previous = ::uselocale(utf8);
  struct Block {
    char32_t first;
    char32_t last;
  };
  const std::vector<Block> blocks{
      {0x20, 0x7E},     {0xA0, 0x2FF},      {0x300, 0x36F},     {0x1100, 0x11FF},
      {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE00, 0xFE6F},
      {0xFF00, 0xFFEF}, {0x1F300, 0x1F64F}, {0x20000, 0x2A6DF}, {0x30000, 0x3134A},
  };
  int compared = 0;
  for (const Block& block : blocks) {
    for (char32_t c = block.first; c <= block.last; ++c) {
      const int expected = ::wcwidth(static_cast<wchar_t>(c));
      if (expected < 0)
        continue;  // unassigned: the library knows nothing of it
      EXPECT_EQ(TextColumns(Utf8(c)), static_cast<std::size_t>(expected))
          << std::hex << "U+" << static_cast<unsigned>(c);
      ++compared;
    }
  }
  ::uselocale(previous);
  ::freelocale(utf8);
  EXPECT_GT(compared, 50000) << "the library knew too few characters to compare";
}

}  // namespace
}  // namespace report
