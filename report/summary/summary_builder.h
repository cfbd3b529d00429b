#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/read/line_splitter.h"
#include "report/read/log_line.h"
#include "report/summary/bad_crc_cause.h"
#include "report/summary/command_set.h"
#include "report/summary/reply_assembly.h"
#include "report/summary/summary.h"

namespace report {

// The poll whose record the listener took last, until it is closed.
struct PollUnderWay {
  PollUnderWay(const PollRecord& record, std::int64_t elapsed)
      : reply(record), elapsedAt(elapsed) {}

  ReplyAssembly reply;
  std::optional<bool> sendFailed;  // unknown until its FixRead:SendOk:/SendErr: line
  std::int64_t elapsedAt;          // the summary's `elapsed` at its record
};

// A poll's reply window has passed for sure once a line is stamped this many
// seconds after its record (stamps are whole seconds: from one to two seconds
// later, 1.5 on average; quorl waits 100 ms for a reply, and the listening
// reads that may still finish one come within a few hundred milliseconds) and
// the reply's assembly expects nothing more (ReplyAssembly::OpenAt).
inline constexpr std::int64_t kReplyWindowSeconds = 2;

// What a builder keeps of the events that grow with the log.
enum class Retention : std::uint8_t {
  kEveryEvent,    // the one-shot report: every event listed, the finest timeline
  kRecentEvents,  // a follower: the latest kKeptEvents of each list, a coarser timeline
};

// Whether a builder counts what only the live board shows (Summary::recent):
// a one-shot report leaves it out and spends nothing on it.
enum class RecentFigures : std::uint8_t { kCounted, kLeftOut };

// The timeline a follower keeps: twice the columns the page draws.
inline constexpr std::size_t kFollowerTimelineBuckets = 1440;

// A write's result, logged before the record of its poll.
struct SendResult {
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  bool failed = false;
};

// A conflict or the port away, not yet ended.
struct OpenSpan {
  LogTime start = 0;
  LogTime elapsedAtStart = 0;
};

// Builds the summary of a log from its lines, in one pass, holding no more
// than the summary itself and the poll and spans under way.
//
// A poll is counted once, when it closes: at the next tick (FixRead:), when
// its reply window has passed (kReplyWindowSeconds), when the log has been
// quiet that long (Quiet), or at the end of the log, whichever comes first.
//
// Stamps are judged within the log, never against this machine's clock: a
// line stamped more than kStrayStampSeconds after the line before it waits
// for the next line. If that one is back more than kStrayStampSeconds, the
// waiting line had a bad stamp (Summary::badStamps) and counts at the time of
// the line before it; otherwise the clock jumped, and it counts at its own.
class SummaryBuilder : public LineSink {
 public:
  explicit SummaryBuilder(const CommandSet& commands = QuorlCommands(),
                          Retention retention = Retention::kEveryEvent,
                          RecentFigures recent = RecentFigures::kCounted);

  void OnLine(std::string_view line) override;
  void Add(const LogLine& line);
  // The log has had no new line for `seconds` since its last: a poll whose
  // window has passed by then is closed (true then). For a follower, between
  // lines. Nothing closes while a line waits to have its stamp judged: it may
  // be the reply the poll waits for.
  bool Quiet(std::int64_t seconds);
  // The figures so far, what a follower shows: the polls closed, and what is
  // under way (a conflict, the port away, a silence, a burst of failed reads)
  // as the end of the log would end it; the builder reads on unchanged. The
  // poll under way counts once it closes, so a figure shown never goes back;
  // a line waiting to have its stamp judged counts among the lines only.
  Summary SoFar() const;
  // Ends what is still under way (the last poll, open spans and runs). A line
  // still waiting to have its stamp judged has no line after it: a jump.
  Summary Finish();

 private:
  // A quorl line stamped far ahead of the one before it, as read.
  struct HeldLine {
    std::string text;
    LogTime time = 0;
  };

  // Counts the held line, judged by the time of the line after it (none at
  // the end of the log).
  void ReleaseHeld(std::optional<LogTime> next);
  void AdvanceClock(LogTime t);
  void OnStart(LogTime t);
  void OnRecord(const LogLine& line);
  void OnReply(const LogLine& line);
  void OnSendResult(const LogLine& line);
  void OnRead(const LogLine& line);
  void OnReadError(const LogLine& line);
  void OnPortLost(LogTime t);
  void OnPortBack(LogTime t);
  void OnConflictFound(LogTime t);
  void OnConflictCleared(LogTime t);
  void CountReply(const PollRecord& poll, const AssembledReply& reply, CommandStats* stats);
  // Closes the poll under way if its window has passed at `t`.
  void ClosePollIfDue(LogTime t);
  // Counts the poll under way, once: its outcome, its reply and its device.
  void EndPoll();
  void AddOutageEvent(std::uint8_t address, LogTime t, bool answered);
  void EndReadErrorBurst();
  void CountCauses(const std::vector<DecidedBadReply>& decided);
  Span EndSpan(const OpenSpan& span, std::optional<LogTime> end) const;
  // What the end of the log would end, into `s` (the builder's own or a copy).
  void AddUnderWay(Summary* s) const;
  // The event lists, kept as the retention says, with their counts.
  void AddConflict(Summary* s, const Span& span) const;
  void AddPortAway(Summary* s, const Span& span) const;
  void AddOutage(Summary* s, std::uint8_t address, const EventRun& run) const;
  void AddReadErrorBurst(Summary* s, const EventRun& run) const;
  template <class T>
  void Keep(std::vector<T>* list, const T& item) const;

  Retention retention_;
  bool countRecent_;
  const CommandSet& commands_;
  StampCache stamps_;
  Summary summary_;
  std::optional<PollUnderWay> poll_;
  // The poller may log its write before the listener logs the record it took:
  // a write's result waits here for its record.
  std::optional<SendResult> unclaimedSend_;
  std::optional<OpenSpan> conflict_;
  BadCrcCauseWatch badCrcCauses_;
  std::optional<OpenSpan> away_;
  std::optional<EventRun> readErrorBurst_;
  std::map<std::uint8_t, EventRun> silentRuns_;  // per device: sent polls with no reply so far
  std::optional<LogTime> previous_;
  LogTime elapsed_ = 0;  // the log's clock with steps back counted as no time
  std::optional<HeldLine> held_;
};

// Steps back of up to this many seconds are ordinary: two threads take their
// stamps before they queue for the logger.
inline constexpr std::int64_t kOrdinaryStepBack = 1;

// A line stamped this much further ahead than both the line before it and the
// line after it has a bad stamp. A day is more than any step a time zone or
// summer time makes; a gap of days while quorl was stopped stays a jump, as
// the lines after it stay in the new time.
inline constexpr std::int64_t kStrayStampSeconds = kDay;

}  // namespace report
