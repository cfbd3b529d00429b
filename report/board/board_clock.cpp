/*
 * Dates the board by the last line's stamp plus the quiet time since, counted on the steady clock
 * so that changes to the wall clock do not disturb it.
 */
#include "report/board/board_clock.h"

#include <algorithm>

#include "support/local_time.h"

namespace report {

void BoardClock::Look(std::int64_t lines, std::optional<LogTime> last, Clock::time_point at,
                      std::optional<LogTime> wallNow) {
  if (!looked_) {
    looked_ = true;
    lines_ = lines;
    sinceLine_.Grew(at);
    if (last && wallNow)
      quietBeforeLooking_ = std::max<std::int64_t>(0, *wallNow - *last);
  } else if (lines != lines_) {
    lines_ = lines;
    sinceLine_.Grew(at);
    quietBeforeLooking_ = 0;
  }
  quietSeconds_ = quietBeforeLooking_ + sinceLine_.SecondsAt(at);
  if (!last)
    return;
  // With now at 105, a late line stamped 98 leaves it at 105 until 98 plus its quiet seconds
  // passes that.
  now_ = nowKnown_ ? std::max(now_, *last + quietSeconds_) : *last + quietSeconds_;
  nowKnown_ = true;
}

LogTime WallClockNow() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return (now + support::LocalTimeOf(now).offset).time_since_epoch().count();
}

}  // namespace report
