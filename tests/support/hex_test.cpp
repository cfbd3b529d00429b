#include "support/hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Hex, EncodesLowerCaseWithoutSeparators) {
  EXPECT_EQ(support::HexEncode(support::Bytes{0x01, 0x40, 0x0C}), "01400c");
  EXPECT_EQ(support::HexEncode(support::Bytes{}), "");
  EXPECT_EQ(support::HexEncode(support::Bytes{0x00, 0xFF, 0xAB}), "00ffab");
  std::string line = "Rf:W:2<";  // appended behind what is there, nothing overwritten
  support::AppendHex(line, support::Bytes{0x9C, 0x07});
  EXPECT_EQ(line, "Rf:W:2<9c07");
}

TEST(Hex, DecodesEitherCaseAndRejectsBadText) {
  struct Case {
    std::string text;
    std::optional<support::Bytes> want;
  } cases[] = {
      {"0a40", support::Bytes{0x0A, 0x40}},
      {"0A40", support::Bytes{0x0A, 0x40}},
      {"fF", support::Bytes{0xFF}},
      {"", support::Bytes{}},
      {"014", std::nullopt},
      {"01g0", std::nullopt},
      {"0x", std::nullopt},
      {" 1", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::HexDecode(c.text), c.want) << c.text;
}

}  // namespace
