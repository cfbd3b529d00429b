// The board's clock: quiet since the last line, and a now that never goes back.
#include <gtest/gtest.h>

#include <chrono>

#include "report/board/board_clock.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using test::At;

TEST(BoardClockTest, QuietSinceTheLastLineAndANowThatNeverGoesBack) {
  using namespace std::chrono_literals;
  const BoardClock::Clock::time_point t0{};
  const LogTime last = At("10:00:00");
  BoardClock clock;
  // A log last written three hours before the board began.
  clock.Look(10, last, t0, last + 3 * 3600);
  EXPECT_EQ(clock.QuietSeconds(), 3 * 3600);
  EXPECT_EQ(clock.Now(), last + 3 * 3600);
  clock.Look(10, last, t0 + 2500ms, last + 3 * 3600 + 2);
  EXPECT_EQ(clock.QuietSeconds(), 3 * 3600 + 2);
  // quorl writes again: quiet from then on, whatever the wall clock says.
  clock.Look(11, last + 3 * 3600 + 2, t0 + 3s, last);
  EXPECT_EQ(clock.QuietSeconds(), 0);
  clock.Look(11, last + 3 * 3600 + 2, t0 + 4s, last);
  EXPECT_EQ(clock.QuietSeconds(), 1);
  EXPECT_EQ(clock.Now(), last + 3 * 3600 + 3);
  // The clocks go back an hour: now stays where it was until it catches up.
  clock.Look(12, last + 2 * 3600 + 3, t0 + 5s, {});
  EXPECT_EQ(clock.Now(), last + 3 * 3600 + 3);
  EXPECT_EQ(clock.QuietSeconds(), 0);

  // A log whose clock is ahead of this machine's is not quiet for it.
  BoardClock ahead;
  ahead.Look(5, last, t0, last - 600);
  EXPECT_EQ(ahead.QuietSeconds(), 0);
  EXPECT_EQ(ahead.Now(), last);
  // Nothing read yet: quiet counts from the first look, now is not known.
  BoardClock empty;
  empty.Look(0, {}, t0, last);
  empty.Look(0, {}, t0 + 12s, last);
  EXPECT_EQ(empty.QuietSeconds(), 12);
}

}  // namespace
}  // namespace report
