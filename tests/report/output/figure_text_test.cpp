// How the outputs write a figure: thousands, shares, commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "report/output/figure_text.h"

namespace report {
namespace {

// The lowest int64_t is the hard case: its magnitude does not fit the type, so simply negating it
// would overflow.
TEST(FigureTextTest, ThousandsGroupsEveryThreeDigitsWhateverTheSign) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},
      {1000, "1,000"},   {1234567, "1,234,567"},
      {-1234, "-1,234"}, {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, text] : cases)
    EXPECT_EQ(Thousands(n), text) << n;
}

// A share of 0 in 7 is a real 0.0%, while a total of zero or below gives the dash.
TEST(FigureTextTest, PercentHasOneDecimalAndADashWhenThereIsNothingToDivide) {
  EXPECT_EQ(Percent(1, 3), "33.3%");
  EXPECT_EQ(Percent(3, 3), "100.0%");
  EXPECT_EQ(Percent(0, 7), "0.0%");
  EXPECT_EQ(Percent(0, 0), "-");
  EXPECT_EQ(Percent(5, -1), "-");
}

// The address comes first, and each byte keeps its leading zero: 0x0a is written 0a.
TEST(FigureTextTest, CommandTextIsFourLowerCaseHexDigits) {
  EXPECT_EQ(CommandText(0x01, 0x40), "0140");
  EXPECT_EQ(CommandText(0xff, 0x0a), "ff0a");
}

}  // namespace
}  // namespace report
