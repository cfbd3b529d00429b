/*
 * Compares durations from a table with their wanted text, across unit changes, fractions, signs
 * and both ends of the 64-bit range.
 */
#include "support/duration_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(DurationText, MatchesThePrintedForms) {
  // Below one second a single unit is used; from there on hours, minutes and seconds, with lower
  // units kept at zero, as in 1h0m0s. The minimum has no positive counterpart in 64 bits, so plain
  // signed negation would overflow.
  struct Case {
    nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\u00b5s"},
      {1500ns, "1.5\u00b5s"},
      {1ms, "1ms"},
      {5ms, "5ms"},
      {100ms, "100ms"},
      {1500us, "1.5ms"},
      {nanoseconds(999'999'999), "999.999999ms"},
      {1s, "1s"},
      {1001ms, "1.001s"},
      {4401ms, "4.401s"},
      {nanoseconds(1'000'000'001), "1.000000001s"},
      {60s, "1m0s"},
      {61500ms, "1m1.5s"},
      {3600s, "1h0m0s"},
      {2h + 3min + 4500ms, "2h3m4.5s"},
      {-1ns, "-1ns"},
      {-5ms, "-5ms"},
      {-90s, "-1m30s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::DurationText(c.d), c.want) << c.d.count();
}

}  // namespace
