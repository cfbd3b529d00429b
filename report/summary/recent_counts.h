#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "report/read/log_time.h"
#include "report/summary/timeline.h"

namespace report {

// What happened over the last ten minutes of the log, second by second, and
// the time in conflict of the last two days: what the live board shows over
// its windows, kept exactly and in a bounded space however long the log.
//
// Seconds are counted on the log's clock with steps back counted as no time
// (the summary's `elapsed`), so the windows neither stall nor count twice
// when the clock is set back an hour; the days are the log's own dates.
class RecentCounts {
 public:
  // The longest window asked for; older seconds are let go.
  static constexpr std::chrono::seconds kSpan{600};

  void AddPoll(std::int64_t second, std::uint8_t address, PollOutcome outcome);
  void AddRead(std::int64_t second, std::uint32_t bytes, bool foreign);
  void AddReadError(std::int64_t second);

  // The counts of the `window` seconds up to and with `now` (at most kSpan).
  TimelineBucket Over(std::int64_t now, std::chrono::seconds window) const;

  // A conflict that ended: its time is shared out among the days it spans.
  void AddConflictTime(LogTime start, LogTime end);
  // Seconds of the ended conflicts that fell on the day of `t`; known for the
  // last two days that had any.
  std::int64_t ConflictSecondsOnDayOf(LogTime t) const;

  // Seconds with something in them, at most kSpan.
  std::size_t SecondsKept() const { return seconds_.size(); }

 private:
  TimelineBucket* At(std::int64_t second);

  std::deque<std::pair<std::int64_t, TimelineBucket>> seconds_;  // oldest first
  std::map<std::int64_t, std::int64_t> conflictSecondsByDay_;    // at most two days
};

}  // namespace report
