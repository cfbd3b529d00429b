// The columns of characters against the C library's wcwidth(), an
// implementation of the same Unicode tables made apart from ours, over the
// blocks where the board's texts (file names, above all) may take them from:
// Latin, combining accents, CJK, Hangul, fullwidth forms, emoji.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "report/screen_text.h"

namespace report {
namespace {

TEST(ScreenTextLibcTest, ColumnsAgreeWithTheCLibraryOnWhatItKnows) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "C.UTF-8"))
    GTEST_SKIP() << "no C.UTF-8 locale";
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
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
      ASSERT_NE(n, static_cast<std::size_t>(-1));
      EXPECT_EQ(TextColumns(std::string(bytes, n)), static_cast<std::size_t>(expected))
          << std::hex << "U+" << static_cast<unsigned>(c);
      ++compared;
    }
  }
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_GT(compared, 50000) << "the library knew too few characters to compare";
}

}  // namespace
}  // namespace report
