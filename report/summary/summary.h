#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/read/log_time.h"
#include "report/summary/bad_crc_cause.h"
#include "report/summary/poll_outcome.h"
#include "report/summary/recent_counts.h"
#include "report/summary/timeline.h"

namespace report {

// Runs of at least this many sent polls without a reply are outages.
inline constexpr std::int64_t kOutagePolls = 3;

// A run of like events: polls without a reply, or read errors in a row.
struct EventRun {
  LogTime from = 0;  // the first event's time
  LogTime to = 0;    // the last event's time
  std::int64_t count = 0;
};

// A span with a start and, unless it was still open, an end. `seconds` is
// measured on the log's clock with any step back counted as no time.
struct Span {
  LogTime start = 0;
  std::optional<LogTime> end;
  std::int64_t seconds = 0;  // 0 while open
};

struct CommandStats {
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  std::int64_t polls = 0;
  OutcomeCounts outcomes;
  std::int64_t badCrc = 0;         // full replies whose CRC does not check
  BadCrcCauseCounts badCrcCauses;  // badCrc, told apart by what most likely went wrong
  std::int64_t exceptions = 0;     // replies with the function code's top bit set
  std::int64_t echoes = 0;         // replies that begin with the poll frame

  std::int64_t Count(PollOutcome o) const { return outcomes[o]; }
};

struct DeviceStats {
  std::uint8_t address = 0;
  std::int64_t polls = 0;
  std::int64_t answered = 0;              // polls sent that got any reply bytes (IsAnswer)
  std::vector<EventRun> outages;          // kOutagePolls or more sent polls in a row with no reply
  std::int64_t outagesInAll = 0;          // all of them, though `outages` may keep the latest only
  std::optional<EventRun> longestOutage;  // the first of the longest
  std::optional<LogTime> lastAnswer;      // the time of the last poll it answered
  // The outage still under way where the log ends (also the last of `outages`).
  std::optional<EventRun> silence;
  std::int64_t unansweredInRow = 0;  // sent polls since its last answer, where the log ends
};

// Everything the report tells about a log, built in one pass.
//
// The lists of events (starts, the port away, conflicts, outages, bursts of
// failed reads) hold every one for the one-shot report; a follower, which may
// read for weeks, keeps the latest kKeptEvents of each (SummaryBuilder's
// Retention). The counts `...InAll` are whole either way, and so is every
// other figure; the timeline is coarser for a follower.
struct Summary {
  std::int64_t lines = 0;
  std::int64_t otherLines = 0;
  std::optional<LogTime> first;     // the first log line's time
  std::optional<LogTime> last;      // the last log line's time
  std::optional<LogTime> earliest;  // the span the timeline shows
  std::optional<LogTime> latest;
  std::int64_t starts = 0;
  std::vector<LogTime> startTimes;
  std::int64_t reattaches = 0;
  std::vector<Span> portAway;  // OpenCom:Lost: to OpenCom:Back: (or to a start)
  std::int64_t portLossesInAll = 0;
  std::int64_t openErrors = 0;  // OpenCom:...:Err: and CheckCom:NotFound: a start that failed

  std::int64_t polls = 0;                          // FixRead:SendOk: lines
  std::int64_t sendErrors = 0;                     // FixRead:SendErr: lines
  std::map<std::uint16_t, CommandStats> commands;  // keyed by CommandKey (command_set.h)
  std::map<std::uint8_t, DeviceStats> devices;
  std::int64_t unmatchedReplies = 0;  // Rc:O: lines with no record of theirs
  // Records, replies and writes of a command that is not one of quorl's
  // table: a damaged or foreign line, counted here and nowhere else, so that
  // no log can make the commands and devices above more than the table's.
  std::int64_t unknownCommands = 0;

  std::vector<Span> conflicts;
  std::int64_t conflictsInAll = 0;
  std::int64_t conflictsWithoutEnd = 0;  // still open where the log ends, or ended by a start
  std::int64_t conflictSeconds = 0;
  // What is still under way where the log ends: the start of a conflict and of
  // the port being away (each also the last of its spans, with no end).
  std::optional<LogTime> conflictSince;
  std::optional<LogTime> portAwaySince;

  std::int64_t reads = 0;
  std::int64_t readBytes = 0;
  std::int64_t foreignReads = 0;
  std::int64_t readErrorLines = 0;
  std::vector<EventRun> readErrorBursts;
  std::int64_t readErrorBurstsInAll = 0;

  // For the findings.
  std::int64_t lateReplies =
      0;  // a whole reply (CRC intact) read after its time as listening traffic
  std::int64_t piecedReplies = 0;  // a short reply whose rest came as listening traffic, CRC intact
  std::int64_t clockStepsBack = 0;  // times the log's clock went back more than a second
  std::int64_t largestStepBack = 0;
  std::optional<LogTime> largestStepBackAt;
  // Lines stamped more than a day after the line before them whose next line
  // is back more than a day: a clock wrong for a moment or a damaged stamp.
  // Each is counted at the time of the line before it.
  std::int64_t badStamps = 0;

  Timeline timeline;
  // Seconds of the log's clock from its first line to its last, steps back
  // counted as no time: the clock of `recent`.
  std::int64_t elapsed = 0;
  RecentCounts recent;
};

// How many events of each kind a follower keeps listed.
inline constexpr std::size_t kKeptEvents = 1000;

// Per device: polls actually sent (all but those never written).
inline std::int64_t SentPolls(const Summary& s, std::uint8_t address) {
  std::int64_t sent = 0;
  for (const auto& [key, c] : s.commands)
    if (c.address == address)
      sent += c.polls - c.Count(PollOutcome::kUnsent);
  return sent;
}

}  // namespace report
