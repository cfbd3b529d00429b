#include "report/board_figures.h"

#include <algorithm>

#include "report/findings.h"

namespace report {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// A window is told from the timeline only when its buckets are this many
// times finer than the window, or the figure would take in much from before it.
constexpr std::int64_t kBucketsPerWindow = 10;

// The timeline's counts over the `window` seconds up to `now`.
std::optional<TimelineBucket> WindowCounts(const Timeline& timeline, LogTime now,
                                           std::chrono::seconds window) {
  const std::int64_t resolution = timeline.Resolution();
  if (resolution * kBucketsPerWindow > window.count())
    return std::nullopt;
  TimelineBucket sum;
  const auto& buckets = timeline.Buckets();
  const auto end = buckets.upper_bound(FloorDiv(now, resolution));
  for (auto b = buckets.lower_bound(FloorDiv(now - window.count() + 1, resolution)); b != end; ++b)
    MergeBucket(b->second, &sum);
  return sum;
}

QuorlActivity ActivityOf(const Summary& s, std::optional<LogTime>* since) {
  if (!s.first)
    return QuorlActivity::kNoLineYet;
  if (s.portAwaySince) {
    *since = s.portAwaySince;
    return QuorlActivity::kPortAway;
  }
  if (s.conflictSince) {
    *since = s.conflictSince;
    return QuorlActivity::kPausedByConflict;
  }
  return QuorlActivity::kPolling;
}

BoardDevice DeviceOf(const Summary& s, const DeviceStats& stats,
                     const std::optional<TimelineBucket>& recent) {
  BoardDevice device;
  device.address = stats.address;
  device.lastAnswer = stats.lastAnswer;
  device.answered = Share{stats.answered, SentPolls(s, stats.address)};
  device.silence = stats.silence;
  BadCrcCauses causes;
  for (const auto& [key, command] : s.commands)
    if (command.address == stats.address) {
      device.bad.total += command.badCrc;
      causes.Add(command.badCrcCauses);
    }
  device.bad.shifted = causes.shifted;
  device.bad.collision = causes.collision;
  device.bad.noise = causes.noise;
  if (recent) {
    Share share;
    if (const auto counts = recent->polls.find(stats.address); counts != recent->polls.end()) {
      const auto count = [&](PollOutcome o) { return counts->second[static_cast<std::size_t>(o)]; };
      share.part = count(PollOutcome::kFull) + count(PollOutcome::kShort);
      share.whole = share.part + count(PollOutcome::kNone);
    }
    device.answeredRecent = share;
  }
  return device;
}

// Seconds in conflict from the start of the board's day to now. A conflict
// that a restart ended has no known end and counts no time, as in the totals.
std::int64_t ConflictSecondsToday(const Summary& s, LogTime now) {
  const LogTime midnight = FloorDiv(now, kSecondsPerDay) * kSecondsPerDay;
  std::int64_t seconds = 0;
  for (const Span& span : s.conflicts) {
    const bool underWay = !span.end && &span == &s.conflicts.back() && s.conflictSince;
    if (!span.end && !underWay)
      continue;
    const LogTime end = std::min(span.end.value_or(now), now);
    seconds += std::max<std::int64_t>(0, end - std::max(span.start, midnight));
  }
  return seconds;
}

BoardTraffic TrafficOf(const Summary& s, LogTime now) {
  BoardTraffic traffic;
  traffic.foreignCommandsInAll = s.foreignReads;
  traffic.readErrorsInAll = s.readErrorLines;
  const std::optional<TimelineBucket> counts = WindowCounts(s.timeline, now, kShortWindow);
  if (!counts || !s.first)
    return traffic;
  // A log younger than the window is divided by the time it covers.
  const std::int64_t covered =
      std::clamp<std::int64_t>(now - *s.first + 1, 1, kShortWindow.count());
  traffic.bytesPerSecond = static_cast<double>(counts->readBytes) / static_cast<double>(covered);
  traffic.foreignCommands = counts->foreignReads;
  traffic.readErrors = counts->readErrors;
  return traffic;
}

}  // namespace

BoardModel BoardFromSummary(const Summary& s, const BoardMoment& moment) {
  BoardModel board;
  board.logName = moment.logName;
  board.lastLine = s.last;
  board.now = moment.now;
  board.quietSeconds = moment.quietSeconds;
  board.activity = ActivityOf(s, &board.activitySince);
  const std::optional<TimelineBucket> recent = WindowCounts(s.timeline, moment.now, kRecentWindow);
  for (const auto& [address, stats] : s.devices)
    board.devices.push_back(DeviceOf(s, stats, recent));
  board.conflicts.since = s.conflictSince;
  board.conflicts.count = static_cast<std::int64_t>(s.conflicts.size());
  board.conflicts.secondsToday = ConflictSecondsToday(s, moment.now);
  board.traffic = TrafficOf(s, moment.now);
  board.findings = Findings(s);
  return board;
}

}  // namespace report
