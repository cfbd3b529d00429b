// Log stamps: valid dates only, written back, as seconds as if they were UTC.
#include <gtest/gtest.h>

#include <optional>

#include "report/read/log_time.h"

namespace report {
namespace {

TEST(LogStampTest, ReadsValidDatesAndWritesThemBack) {
  struct Case {
    const char* stamp;
    const char* iso;  // nullptr: refused
  } cases[] = {
      {"2026/12/15 15:00:41", "2026-12-15T15:00:41"},
      {"2024/02/29 23:59:59", "2024-02-29T23:59:59"},
      {"2023/02/29 00:00:00", nullptr},
      {"1970/01/01 00:00:00", "1970-01-01T00:00:00"},
      {"1969/12/31 23:59:59", "1969-12-31T23:59:59"},
      {"0000/03/01 00:00:00", "0000-03-01T00:00:00"},
      {"9999/12/31 23:59:59", "9999-12-31T23:59:59"},
      {"2026-12-15 15:00:41", nullptr},
      {"2026/12/15 15:00:60", nullptr},
      {"2026/12/15T15:00:41", nullptr},
      {"2026/00/15 15:00:41", nullptr},
      {"2026/12/00 15:00:41", nullptr},
      {"2026/04/31 15:00:41", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<LogTime> t = ParseLogStamp(c.stamp);
    ASSERT_EQ(t.has_value(), c.iso != nullptr) << c.stamp;
    if (t) {
      EXPECT_EQ(IsoText(*t), c.iso);
    }
  }
  // Seconds since 1970-01-01 as if the stamp were UTC.
  EXPECT_EQ(*ParseLogStamp("1970/01/01 00:00:00"), 0);
  EXPECT_EQ(*ParseLogStamp("2000/03/01 00:00:01"), 951868801);
  // Consecutive seconds across a day, a month and a year are one second apart.
  EXPECT_EQ(*ParseLogStamp("2027/01/01 00:00:00") - *ParseLogStamp("2026/12/31 23:59:59"), 1);
  EXPECT_EQ(*ParseLogStamp("2024/03/01 00:00:00") - *ParseLogStamp("2024/02/28 00:00:00"),
            2 * 86400);
}

}  // namespace
}  // namespace report
