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
  for (const Case& c : cases) {
    EXPECT_EQ(support::HexDecode(c.text), c.want) << c.text;
    EXPECT_EQ(support::IsHexText(c.text), c.want.has_value()) << c.text;
  }
}

// Into a buffer of its own size: as much as fits, up to the first pair that
// is no hex, the rest of the buffer untouched.
TEST(Hex, DecodesIntoABufferAsFarAsItFitsAndTheTextIsHex) {
  struct Case {
    std::string text;
    std::size_t room;
    std::string want;  // hex of the bytes written
  } cases[] = {
      {"0a40ff", 3, "0a40ff"}, {"0a40ff", 2, "0a40"}, {"0A4", 3, "0a"},
      {"0a4gff", 3, "0a"},     {"zz40", 2, ""},       {"", 2, ""},
  };
  for (const Case& c : cases) {
    support::Bytes out(c.room, 0xEE);
    const std::size_t n = support::HexDecodeInto(c.text, out);
    EXPECT_EQ(support::HexEncode(std::span(out).first(n)), c.want) << c.text;
    for (std::size_t i = n; i < out.size(); ++i)
      EXPECT_EQ(out[i], 0xEE) << c.text << " byte " << i;
  }
}

}  // namespace
