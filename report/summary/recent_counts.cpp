/*
 * Keeps a bucket of counts for each recent second that had events, and the conflict time of recent
 * days. Events reach their bucket through At, which lets old seconds go as new ones come and gives
 * null for one too old to count; Over then sums the buckets of a window. Conflict time is kept
 * apart, by day number.
 */
#include "report/summary/recent_counts.h"

#include <algorithm>

namespace report {

namespace {

constexpr std::size_t kDaysKept = 2;

}  // namespace

void RecentCounts::AddPoll(std::int64_t second, std::uint8_t address, PollOutcome outcome) {
  if (TimelineBucket* bucket = At(second))
    ++bucket->polls[address][outcome];
}

void RecentCounts::AddRead(std::int64_t second, std::uint32_t bytes, bool foreign) {
  TimelineBucket* bucket = At(second);
  if (!bucket)
    return;
  ++bucket->reads;
  bucket->readBytes += bytes;
  bucket->foreignReads += foreign ? 1 : 0;
}

void RecentCounts::AddReadError(std::int64_t second) {
  if (TimelineBucket* bucket = At(second))
    ++bucket->readErrors;
}

// Nearly every event is of the newest second; a poll is counted when it
// closes, a second or two after its own second.
TimelineBucket* RecentCounts::At(std::int64_t second) {
  // When second 1000 arrives, 400 and older go and 401 stays. The new entry itself never meets the
  // condition, so the loop ends before the deque is empty.
  if (seconds_.empty() || second > seconds_.back().first) {
    seconds_.emplace_back(second, TimelineBucket{});
    while (seconds_.front().first <= second - kSpan.count())
      seconds_.pop_front();
    return &seconds_.back().second;
  }
  if (second <= seconds_.back().first - kSpan.count())
    return nullptr;  // older than any window
  auto at = std::lower_bound(
      seconds_.begin(), seconds_.end(), second,
      [](const std::pair<std::int64_t, TimelineBucket>& s, std::int64_t t) { return s.first < t; });
  // A second without events has no entry yet; inserting it here keeps the deque sorted, as the
  // search and the trimming need.
  if (at == seconds_.end() || at->first != second)
    at = seconds_.emplace(at, second, TimelineBucket{});
  return &at->second;
}

TimelineBucket RecentCounts::Over(std::int64_t now, std::chrono::seconds window) const {
  // The start is left out: at 1000, a window of 60 covers 941 to 1000.
  const std::int64_t from = now - std::min(window, kSpan).count();
  TimelineBucket sum;
  for (const auto& [second, bucket] : seconds_)
    if (second > from && second <= now)
      MergeBucket(bucket, &sum);
  return sum;
}

void RecentCounts::AddConflictTime(LogTime start, LogTime end) {
  // Only the last two days are kept: a conflict of weeks costs two steps.
  const LogTime dayBefore = (FloorDiv(end, kDay) - 1) * kDay;
  // A conflict from day 3 into day 12 starts here at day 11: one whole day, then the part of day
  // 12.
  for (LogTime from = std::max(start, dayBefore); from < end;) {
    const std::int64_t day = FloorDiv(from, kDay);
    const LogTime to = std::min(end, (day + 1) * kDay);
    conflictSecondsByDay_[day] += to - from;
    from = to;
  }
  // Keys ascend, so the first is the oldest day.
  while (conflictSecondsByDay_.size() > kDaysKept)
    conflictSecondsByDay_.erase(conflictSecondsByDay_.begin());
}

std::int64_t RecentCounts::ConflictSecondsOnDayOf(LogTime t) const {
  const auto found = conflictSecondsByDay_.find(FloorDiv(t, kDay));
  return found == conflictSecondsByDay_.end() ? 0 : found->second;
}

}  // namespace report
