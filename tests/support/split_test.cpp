/*
 * Checks that SplitAt cuts at each separator it meets, so that n separators give n + 1 pieces,
 * empty ones included: "a,,b," gives four, an empty text one.
 */
#include "support/split.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplitAt, EverySeparatorSplits) {
  struct Case {
    // A view with its own length, so one case can hold NULs and split at them.
    std::string_view text;
    char separator;
    Pieces want;
  } cases[] = {
      {"0140,0240", ',', {"0140", "0240"}},
      {"", ',', {""}},
      {",", ',', {"", ""}},
      {"a,,b,", ',', {"a", "", "b", ""}},
      {"no separator", ',', {"no separator"}},
      {std::string_view("quorl\0-com\0", 11), '\0', {"quorl", "-com", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::SplitAt(c.text, c.separator), c.want) << c.text;
}

}  // namespace
