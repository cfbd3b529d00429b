#include "report/board/board_figures.h"

#include <algorithm>

#include "report/output/findings.h"

namespace report {

namespace {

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

BoardDevice DeviceOf(const Summary& s, const DeviceStats& stats, const TimelineBucket& recent) {
  BoardDevice device;
  device.address = stats.address;
  device.lastAnswer = stats.lastAnswer;
  device.answered = Share{stats.answered, SentPolls(s, stats.address)};
  device.silence = stats.silence;
  BadCrcCauseCounts causes;
  for (const auto& [key, command] : s.commands)
    if (command.address == stats.address) {
      device.bad.total += command.badCrc;
      causes.Add(command.badCrcCauses);
    }
  device.bad.byCause = causes;
  Share share;
  if (const auto counts = recent.polls.find(stats.address); counts != recent.polls.end())
    share = Share{Answered(counts->second), Sent(counts->second)};
  device.answeredRecent = share;
  return device;
}

// Seconds in conflict from the start of the board's day to now: the
// conflicts that ended on that day, and the one under way since midnight. A
// conflict that a restart ended has no known end and counts no time, as in
// the totals.
std::int64_t ConflictSecondsToday(const Summary& s, LogTime now) {
  const LogTime midnight = FloorDiv(now, kDay) * kDay;
  std::int64_t seconds = s.recent.ConflictSecondsOnDayOf(now);
  if (s.conflictSince)
    seconds += std::max<std::int64_t>(0, now - std::max(*s.conflictSince, midnight));
  return seconds;
}

BoardTraffic TrafficOf(const Summary& s, std::int64_t elapsedNow) {
  BoardTraffic traffic;
  traffic.foreignCommandsInAll = s.foreignReads;
  traffic.readErrorsInAll = s.readErrorLines;
  if (!s.first)
    return traffic;
  const TimelineBucket counts = s.recent.Over(elapsedNow, kShortWindow);
  // A log younger than the window is divided by the time it covers.
  const std::int64_t covered = std::clamp<std::int64_t>(elapsedNow + 1, 1, kShortWindow.count());
  traffic.bytesPerSecond = static_cast<double>(counts.readBytes) / static_cast<double>(covered);
  traffic.foreignCommands = counts.foreignReads;
  traffic.readErrors = counts.readErrors;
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
  // The windows end now on the summary's clock, which no step back stalls.
  const std::int64_t elapsedNow = s.elapsed + moment.quietSeconds;
  const TimelineBucket recent = s.recent.Over(elapsedNow, kRecentWindow);
  for (const auto& [address, stats] : s.devices)
    board.devices.push_back(DeviceOf(s, stats, recent));
  board.conflicts.since = s.conflictSince;
  board.conflicts.count = s.conflictsInAll;
  board.conflicts.secondsToday = ConflictSecondsToday(s, moment.now);
  board.traffic = TrafficOf(s, elapsedNow);
  board.findings = Findings(s);
  return board;
}

}  // namespace report
