// The foreign-command look-up against the rule it stands for, on every pair of
// bytes: the pair's hex text searched for in the table text.
#include "quorl/foreign_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "quorl/fixread_table.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace {

using quorl::ForeignCommandSet;
using support::Bytes;

bool OccursIn(std::string_view table, std::uint8_t first, std::uint8_t second) {
  return table.find(support::HexEncode(Bytes{first, second})) != std::string_view::npos;
}

// Asks `contains` about every pair and compares with the rule on `table`;
// how many pairs it holds. A mismatch fails the test (the first few named).
template <class Contains>
int HeldByTheRule(std::string_view table, Contains contains) {
  int held = 0;
  int wrong = 0;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const auto a = static_cast<std::uint8_t>(first);
      const auto b = static_cast<std::uint8_t>(second);
      const bool is = contains(a, b);
      held += is ? 1 : 0;
      if (is != OccursIn(table, a, b) && ++wrong <= 5)
        ADD_FAILURE() << "pair " << support::HexEncode(Bytes{a, b}) << ": " << is;
    }
  }
  EXPECT_EQ(wrong, 0);
  return held;
}

struct SetCase {
  const char* name;
  std::string_view table;
  int pairs;  // how many pairs the rule finds in it
};

void PrintTo(const SetCase& c, std::ostream* out) {
  *out << c.name;
}

class ForeignCommandSetTest : public testing::TestWithParam<SetCase> {};

TEST_P(ForeignCommandSetTest, HoldsExactlyThePairsWhoseHexTextOccurs) {
  const SetCase& c = GetParam();
  const ForeignCommandSet set(c.table);
  const int held =
      HeldByTheRule(c.table, [&set](std::uint8_t a, std::uint8_t b) { return set.Contains(a, b); });
  EXPECT_EQ(held, c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ForeignCommandSetTest,
    testing::Values(SetCase{"FixRead", quorl::txCmd_fixread, 16},
                    // Without commas the search finds pairs across entries too.
                    SetCase{"NoCommas", "01400241", 5}, SetCase{"LongEntry", "014023", 3},
                    // Hex text is lower case: upper-case digits match nothing.
                    SetCase{"UpperCase", "0A40,0b41", 1}, SetCase{"NotHex", "01g0,xy,0", 0},
                    SetCase{"ShortTail", "014", 0}, SetCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own test: the table of its commands, on the first two bytes of
// a read of at least two; a single byte never counts.
TEST(IsForeignCommand, FirstTwoBytesOfTheReadInTheCommandTable) {
  const int held = HeldByTheRule(quorl::txCmd_fixread, [](std::uint8_t a, std::uint8_t b) {
    return quorl::IsForeignCommand(Bytes{a, b, 0x01, 0x40});
  });
  EXPECT_EQ(held, 16);
  for (int first = 0; first < 256; ++first)
    EXPECT_FALSE(quorl::IsForeignCommand(Bytes{static_cast<std::uint8_t>(first)})) << first;
  EXPECT_FALSE(quorl::IsForeignCommand(Bytes{}));
}

}  // namespace
