/*
 * Checks how instants are written in local time and how a local reading is turned back into an
 * instant. Each test first picks a zone through the fixture, since the functions under test take
 * no zone argument and follow that of the process. The last test needs a zone with summer time and
 * skips itself where the C library does not support one.
 */
#include "support/time_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/local_time.h"
#include "tests/common/env.h"

namespace {

using namespace std::chrono_literals;

// Sets the process time zone for one test and puts the old one back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) { zone_.Set(tz); }

 private:
  // The fixture has no TearDown: putting the old zone back is left to this member's destruction,
  // which gtest brings about after each test.
  fixtures::ScopedZone zone_;
};

// 2017-12-14 08:05:09 UTC.
const auto kInstant = std::chrono::system_clock::time_point(std::chrono::seconds(1513238709));

TEST_F(ZoneTest, Rfc3339InLocalTimeWithOffsets) {
  struct Case {
    const char* tz;
    // Added to the shared instant. The 1ns row compiles only where the system clock counts
    // nanoseconds, since a coarser duration refuses the implicit conversion.
    std::chrono::system_clock::duration extra;
    bool fraction;
    std::string want;
  } cases[] = {
      {"CST-8", {}, false, "2017-12-14T16:05:09+08:00"},
      {"CST-8", 123400us, true, "2017-12-14T16:05:09.1234+08:00"},
      {"CST-8", 123400us, false, "2017-12-14T16:05:09+08:00"},
      {"CST-8", {}, true, "2017-12-14T16:05:09+08:00"},
      {"CST-8", 1ns, true, "2017-12-14T16:05:09.000000001+08:00"},
      {"UTC0", {}, false, "2017-12-14T08:05:09Z"},
      {"IST-5:30", {}, false, "2017-12-14T13:35:09+05:30"},
      {"EST5", 500ms, true, "2017-12-14T03:05:09.5-05:00"},
      {"NST3:30", {}, false, "2017-12-14T04:35:09-03:30"},
  };
  for (const Case& c : cases) {
    SetZone(c.tz);
    EXPECT_EQ(support::Rfc3339(kInstant + c.extra, c.fraction), c.want) << c.tz;
  }
}

TEST_F(ZoneTest, Rfc3339BeforeTheEpochRoundsDown) {
  SetZone("UTC0");
  const auto halfBefore = std::chrono::system_clock::time_point(-500ms);
  EXPECT_EQ(support::Rfc3339(halfBefore, true), "1969-12-31T23:59:59.5Z");
  EXPECT_EQ(support::Rfc3339(halfBefore, false), "1969-12-31T23:59:59Z");
}

// Windows' C library refuses times before 1970; the zone must still show.
TEST_F(ZoneTest, Rfc3339BeforeTheEpochKeepsTheZone) {
  const auto halfBefore = std::chrono::system_clock::time_point(-500ms);
  // East of Greenwich the local reading is already in 1970 although the instant lies before it.
  SetZone("CST-8");
  EXPECT_EQ(support::Rfc3339(halfBefore, true), "1970-01-01T07:59:59.5+08:00");
  SetZone("EST5");
  EXPECT_EQ(support::Rfc3339(halfBefore, false), "1969-12-31T18:59:59-05:00");
  // 1969 had 365 days, so this is 05:00 UTC on its first day, which EST5 shows as midnight.
  EXPECT_EQ(support::Rfc3339(std::chrono::system_clock::time_point(-365 * 24h + 5h), false),
            "1969-01-01T00:00:00-05:00");
}

TEST_F(ZoneTest, LogStampIsLocalDateAndTime) {
  SetZone("CST-8");
  EXPECT_EQ(support::LogStamp(kInstant + 999ms), "2017/12/14 16:05:09");
  SetZone("EST5");
  EXPECT_EQ(support::LogStamp(kInstant), "2017/12/14 03:05:09");
}

// Local readings back to instants, across both changes of a zone with summer time.
TEST_F(ZoneTest, InstantOfLocalTakesTheLaterOfARepeatedHour) {
  using std::chrono::sys_days;
  using namespace std::chrono;
  // One hour ahead of UTC in winter, two in summer; the clocks change on the last Sunday of March
  // at 02:00 and of October at 03:00, in 2026 the 29th and the 25th.
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Without this probe a library that ignores the rule would fail the table for a reason that has
  // nothing to do with InstantOfLocal.
  if (support::LocalTimeOf(sys_days{2026y / July / 1}).offset != 2h)
    GTEST_SKIP() << "this C library takes no summer-time rule from TZ";
  // On 25 October 02:30 comes twice, at 00:30 and at 01:30 UTC, and the later is wanted. On 29
  // March 02:30 does not exist; taking off winter's one hour gives 01:30 UTC.
  const struct {
    const char* what;
    // A local clock reading that merely borrows the type of a UTC time; only the wanted value is a
    // true instant.
    sys_seconds civil;
    sys_seconds want;
  } cases[] = {
      {"winter", sys_days{2026y / January / 1} + 12h, sys_days{2026y / January / 1} + 11h},
      {"summer", sys_days{2026y / July / 1} + 12h, sys_days{2026y / July / 1} + 10h},
      {"the repeated hour: its second pass", sys_days{2026y / October / 25} + 2h + 30min,
       sys_days{2026y / October / 25} + 1h + 30min},
      {"just before the repeated hour", sys_days{2026y / October / 25} + 1h + 59min,
       sys_days{2026y / October / 24} + 23h + 59min},
      {"just after it", sys_days{2026y / October / 25} + 3h, sys_days{2026y / October / 25} + 2h},
      {"the skipped hour, read with winter's offset", sys_days{2026y / March / 29} + 2h + 30min,
       sys_days{2026y / March / 29} + 1h + 30min},
  };
  for (const auto& c : cases)
    EXPECT_EQ(support::InstantOfLocal(c.civil), c.want) << c.what;
}

}  // namespace
