#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "report/follow/quiet_time.h"
#include "report/read/log_time.h"

namespace report {

// The board's now on the log's clock, and how long the log has been quiet.
// quorl's stamps are the only clock the board shares with it: between lines,
// now goes on by the time since the last one came, and it never goes back
// (the hour repeated when the clocks go back, two threads' stamps out of order).
class BoardClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes in what had been read at `at`: how many lines and the last one's
  // time. `wallNow`, the local wall clock as the log writes it, counts at the
  // first look only: a log that was already quiet then has been quiet since
  // its last line (after that, the lines coming in are the measure, so a log
  // from a machine whose clock is off is not taken for a quiet one).
  void Look(std::int64_t lines, std::optional<LogTime> last, Clock::time_point at,
            std::optional<LogTime> wallNow);

  LogTime Now() const { return now_; }
  std::int64_t QuietSeconds() const { return quietSeconds_; }

 private:
  bool looked_ = false;
  std::int64_t lines_ = 0;
  QuietTime sinceLine_;                  // since the line count last grew
  std::int64_t quietBeforeLooking_ = 0;  // seconds already quiet at the first look
  std::int64_t quietSeconds_ = 0;
  LogTime now_ = 0;
  bool nowKnown_ = false;
};

// The local wall clock now, as a log stamp.
LogTime WallClockNow();

}  // namespace report
