/*
 * Turns the lines of a log, one at a time, into a Summary. OnLine parses a line and may hold it
 * back until the next stamp is known; Add then moves the log's clock on, closes a poll whose time
 * is up and hands the line to the handler for its kind. Polls, conflicts, port losses, silences
 * and bursts of read errors are kept as open state and enter summary_ only when something ends
 * them. Lines must come in log order, and Finish comes last, since it moves the summary out.
 */
#include "report/summary/summary_builder.h"

#include <algorithm>

namespace report {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;

bool IsStart(LineKind kind) {
  return kind == LineKind::kOpenOk || kind == LineKind::kDetectOk;
}

bool NamesCommand(LineKind kind) {
  return kind == LineKind::kRecord || kind == LineKind::kReply || kind == LineKind::kSendOk ||
         kind == LineKind::kSendError;
}

}  // namespace

// The builder keeps a reference to `commands`, so that set must outlive it.
SummaryBuilder::SummaryBuilder(const CommandSet& commands, Retention retention,
                               RecentFigures recent)
    : retention_(retention), countRecent_(recent == RecentFigures::kCounted), commands_(commands) {
  if (retention_ == Retention::kRecentEvents)
    summary_.timeline = Timeline(kFollowerTimelineBuckets);
}

void SummaryBuilder::OnLine(std::string_view line) {
  ++summary_.lines;
  const LogLine parsed = ParseLogLine(line, &stamps_);
  if (parsed.kind == LineKind::kOther) {
    ++summary_.otherLines;
    return;
  }
  // The held line is counted first, which also moves previous_ on. The new line is then measured
  // against the outcome: after a real jump of three days, a line in the new time is no longer far
  // ahead and is not held in its turn.
  if (held_)
    ReleaseHeld(parsed.time);
  if (previous_ && parsed.time - *previous_ > kStrayStampSeconds) {
    // The text is copied because the parsed line may point into `line`, which belongs to the
    // caller.
    held_ = HeldLine{std::string(line), parsed.time};
    return;
  }
  Add(parsed);
}

void SummaryBuilder::ReleaseHeld(std::optional<LogTime> next) {
  const HeldLine held = std::move(*held_);
  held_.reset();
  LogLine line = ParseLogLine(held.text);  // its views point into `held`
  // With lines at day 0, day 3 and day 0 again, the middle one is three days ahead of its
  // successor, so it takes the first one's time and the clock never sees day 3. A line is held
  // only once previous_ is set, so there is a time to take.
  if (next && held.time - *next > kStrayStampSeconds) {
    ++summary_.badStamps;
    line.time = *previous_;
  }
  Add(line);
}

void SummaryBuilder::Add(const LogLine& line) {
  // The clock goes first because the handlers below read elapsed_ for the moment of this line.
  AdvanceClock(line.time);
  if (badCrcCauses_.AnyWaiting())
    CountCauses(badCrcCauses_.Settle(line.time));
  // The next tick closes the poll before: quorl's next poll is on its way.
  if (line.kind == LineKind::kTick)
    return EndPoll();
  // This comes before the dispatch, so that a reply or read stamped after the window is not given
  // to a poll that is already over.
  ClosePollIfDue(line.time);
  if (IsStart(line.kind))
    return OnStart(line.time);
  // Returning here also leaves the poll under way open: a record with an unknown command does not
  // reach OnRecord. Reads are not tested, as their first two bytes may be anything; OnRead sorts
  // them.
  if (NamesCommand(line.kind) && !commands_.IsCommand(line.address, line.function)) {
    ++summary_.unknownCommands;
    return;
  }
  switch (line.kind) {
    case LineKind::kRecord:
      return OnRecord(line);
    case LineKind::kReply:
      return OnReply(line);
    case LineKind::kSendOk:
    case LineKind::kSendError:
      return OnSendResult(line);
    case LineKind::kRead:
      return OnRead(line);
    case LineKind::kReadError:
      return OnReadError(line);
    case LineKind::kPortLost:
      return OnPortLost(line.time);
    case LineKind::kPortBack:
      return OnPortBack(line.time);
    case LineKind::kConflictFound:
      return OnConflictFound(line.time);
    case LineKind::kConflictCleared:
      return OnConflictCleared(line.time);
    case LineKind::kOpenError:
    case LineKind::kDetectNotFound:
      ++summary_.openErrors;
      return;
    default:
      return;
  }
}

// True only when this call closed the poll; with no poll under way the answer is false.
bool SummaryBuilder::Quiet(std::int64_t seconds) {
  if (!previous_ || !poll_ || held_)
    return false;
  ClosePollIfDue(*previous_ + seconds);
  return !poll_;
}

Summary SummaryBuilder::SoFar() const {
  Summary s = summary_;
  AddUnderWay(&s);
  return s;
}

// The order matters: the held line may still open or end something, EndPoll may lengthen a silence
// and report a bad reply to badCrcCauses_, and only then can the causes be settled and the open
// runs added. Afterwards previous_ and elapsed_ keep their values, so a builder serves one log.
Summary SummaryBuilder::Finish() {
  if (held_)
    ReleaseHeld(std::nullopt);
  EndPoll();
  CountCauses(badCrcCauses_.SettleAll());
  AddUnderWay(&summary_);
  silentRuns_.clear();
  readErrorBurst_.reset();
  conflict_.reset();
  away_.reset();
  return std::move(summary_);
}

void SummaryBuilder::AddUnderWay(Summary* s) const {
  for (const auto& [address, run] : silentRuns_) {
    s->devices[address].unansweredInRow = run.count;
    // A run of two shows up in unansweredInRow alone; from three on it is listed as an outage as
    // well.
    if (run.count >= kOutagePolls) {
      AddOutage(s, address, run);
      s->devices[address].silence = run;
    }
  }
  if (readErrorBurst_)
    AddReadErrorBurst(s, *readErrorBurst_);
  if (conflict_) {
    AddConflict(s, EndSpan(*conflict_, std::nullopt));
    s->conflictSince = conflict_->start;
  }
  if (away_) {
    AddPortAway(s, EndSpan(*away_, std::nullopt));
    s->portAwaySince = away_->start;
  }
}

template <class T>
void SummaryBuilder::Keep(std::vector<T>* list, const T& item) const {
  list->push_back(item);
  if (retention_ == Retention::kRecentEvents && list->size() > kKeptEvents)
    list->erase(list->begin(), list->end() - kKeptEvents);
}

void SummaryBuilder::AddConflict(Summary* s, const Span& span) const {
  Keep(&s->conflicts, span);
  ++s->conflictsInAll;
  s->conflictsWithoutEnd += span.end ? 0 : 1;
}

void SummaryBuilder::AddPortAway(Summary* s, const Span& span) const {
  Keep(&s->portAway, span);
  ++s->portLossesInAll;
}

void SummaryBuilder::AddOutage(Summary* s, std::uint8_t address, const EventRun& run) const {
  DeviceStats& device = s->devices[address];
  Keep(&device.outages, run);
  ++device.outagesInAll;
  // Tracked apart from the list, from which Keep may have dropped the longest. The strict
  // comparison keeps the earlier of two equal runs.
  if (!device.longestOutage || run.count > device.longestOutage->count)
    device.longestOutage = run;
}

void SummaryBuilder::AddReadErrorBurst(Summary* s, const EventRun& run) const {
  Keep(&s->readErrorBursts, run);
  ++s->readErrorBurstsInAll;
}

// Stamps of 100, 105, 103 and 104 give an elapsed time of 5 + 0 + 1 = 6 seconds, and the step from
// 105 to 103 counts as one step back of 2. A step back of a single second adds no time and is not
// counted.
void SummaryBuilder::AdvanceClock(LogTime t) {
  if (!summary_.first) {
    summary_.first = t;
    summary_.earliest = t;
    summary_.latest = t;
  }
  summary_.last = t;
  summary_.earliest = std::min(*summary_.earliest, t);
  summary_.latest = std::max(*summary_.latest, t);
  if (previous_) {
    const std::int64_t step = t - *previous_;
    if (step > 0)
      elapsed_ += step;
    if (step < -kOrdinaryStepBack) {
      ++summary_.clockStepsBack;
      if (-step > summary_.largestStepBack) {
        summary_.largestStepBack = -step;
        summary_.largestStepBackAt = t;
      }
    }
  }
  previous_ = t;
  summary_.elapsed = elapsed_;
}

void SummaryBuilder::OnStart(LogTime t) {
  ++summary_.starts;
  Keep(&summary_.startTimes, t);
  EndPoll();
  // A write logged before the start must not be matched to a record logged after it.
  unclaimedSend_.reset();
  EndReadErrorBurst();
  // A conflict still open when the program started again has no known end;
  // it lasted until the start at least.
  if (conflict_) {
    AddConflict(&summary_, EndSpan(*conflict_, std::nullopt));
    badCrcCauses_.ConflictEnded(t);
  }
  conflict_.reset();
  // A port that was away is in use again.
  if (away_)
    AddPortAway(&summary_, EndSpan(*away_, t));
  away_.reset();
}

void SummaryBuilder::OnRecord(const LogLine& line) {
  // A new record closes the poll before it even when no tick came between them.
  EndPoll();
  poll_.emplace(PollRecord{line.address, line.function, line.count, line.time}, elapsed_);
  if (unclaimedSend_ && unclaimedSend_->address == line.address &&
      unclaimedSend_->function == line.function)
    poll_->sendFailed = unclaimedSend_->failed;
  // Dropped even when it did not match, so that an old result cannot attach itself to a later
  // poll.
  unclaimedSend_.reset();
}

void SummaryBuilder::OnReply(const LogLine& line) {
  EndReadErrorBurst();
  if (!poll_ || !poll_->reply.TakeReply(line)) {
    ++summary_.unmatchedReplies;
    return;
  }
  // The watch learns the time of the bad reply now; address, function and shift follow from
  // CountReply once the poll closes.
  if (poll_->reply.Result().badCrc)
    badCrcCauses_.BadReply(line.time);
}

void SummaryBuilder::CountReply(const PollRecord& poll, const AssembledReply& reply,
                                CommandStats* stats) {
  if (reply.rest == ReplyRest::kPieces)
    ++summary_.piecedReplies;
  if (reply.rest == ReplyRest::kLate)
    ++summary_.lateReplies;
  // Late replies are counted above this return, because they can be complete without any reply
  // line.
  if (!reply.collected)
    return;
  const std::span<const std::uint8_t> bytes = reply.bytes;
  if (reply.badCrc) {
    ++stats->badCrc;
    badCrcCauses_.PollEnded(poll.address, poll.function, reply.shiftedBy.has_value());
  }
  // The second byte of a reply is its function code: a poll of function 0x03 refused by the device
  // is answered with 0x83.
  if (bytes.size() >= 2 && bytes[1] == (poll.function | kExceptionBit))
    ++stats->exceptions;
  const support::Bytes* frame = commands_.Frame(poll.address, poll.function);
  if (frame && bytes.size() >= frame->size() &&
      std::equal(frame->begin(), frame->end(), bytes.begin()))
    ++stats->echoes;
}

void SummaryBuilder::OnSendResult(const LogLine& line) {
  const bool failed = line.kind == LineKind::kSendError;
  if (failed)
    ++summary_.sendErrors;
  else
    ++summary_.polls;
  // The result belongs to the poll under way only if that poll has none yet. A second result for
  // the same command is taken as the next poll's and waits for its record.
  if (poll_ && !poll_->sendFailed && poll_->reply.Poll().address == line.address &&
      poll_->reply.Poll().function == line.function)
    poll_->sendFailed = failed;
  else
    unclaimedSend_ = SendResult{line.address, line.function, failed};
}

void SummaryBuilder::OnRead(const LogLine& line) {
  EndReadErrorBurst();
  ++summary_.reads;
  summary_.readBytes += line.count;
  // The read stays counted as foreign even if the assembly below then uses it to complete a reply.
  const bool foreign = line.count >= 2 && commands_.IsCommand(line.address, line.function);
  summary_.foreignReads += foreign ? 1 : 0;
  summary_.timeline.AddRead(line.time, line.count, foreign);
  if (countRecent_)
    summary_.recent.AddRead(elapsed_, line.count, foreign);
  if (poll_)
    poll_->reply.TakeRead(line, foreign);
}

void SummaryBuilder::OnReadError(const LogLine& line) {
  ++summary_.readErrorLines;
  summary_.timeline.AddReadError(line.time);
  if (countRecent_)
    summary_.recent.AddReadError(elapsed_);
  // The count starts at zero because the increment below covers the first error too.
  if (!readErrorBurst_)
    readErrorBurst_ = EventRun{line.time, line.time, 0};
  readErrorBurst_->to = line.time;
  ++readErrorBurst_->count;
}

void SummaryBuilder::OnPortLost(LogTime t) {
  if (!away_)
    away_ = OpenSpan{t, elapsed_};
}

void SummaryBuilder::OnPortBack(LogTime t) {
  ++summary_.reattaches;
  EndReadErrorBurst();
  if (away_)
    AddPortAway(&summary_, EndSpan(*away_, t));
  away_.reset();
}

void SummaryBuilder::OnConflictFound(LogTime t) {
  badCrcCauses_.ConflictFound(t);
  // A second one while the first is open says nothing new.
  if (!conflict_)
    conflict_ = OpenSpan{t, elapsed_};
}

void SummaryBuilder::OnConflictCleared(LogTime t) {
  if (!conflict_)
    return;
  badCrcCauses_.ConflictEnded(t);
  const Span span = EndSpan(*conflict_, t);
  summary_.conflictSeconds += span.seconds;
  AddConflict(&summary_, span);
  if (countRecent_)
    summary_.recent.AddConflictTime(span.start, t);
  conflict_.reset();
}

void SummaryBuilder::ClosePollIfDue(LogTime t) {
  // With a record stamped 100, a line at 101 leaves the poll open and one at 102 closes it, unless
  // the assembly still expects reads.
  if (poll_ && t - poll_->reply.Poll().time >= kReplyWindowSeconds && !poll_->reply.OpenAt(t))
    EndPoll();
}

// `poll` refers into poll_ and the reply's bytes point there too, so poll_ is reset only at the
// very end.
void SummaryBuilder::EndPoll() {
  if (!poll_)
    return;
  const PollRecord& poll = poll_->reply.Poll();
  const AssembledReply reply = poll_->reply.Result();
  PollOutcome outcome = PollOutcome::kNone;
  // A failed write outranks any reply. A write whose result was never logged counts as sent.
  if (poll_->sendFailed.value_or(false))
    outcome = PollOutcome::kUnsent;
  else if (reply.collected)
    outcome = *reply.collected >= poll.asked ? PollOutcome::kFull : PollOutcome::kShort;

  CommandStats& command = summary_.commands[CommandKey(poll.address, poll.function)];
  command.address = poll.address;
  command.function = poll.function;
  ++command.polls;
  ++command.outcomes[outcome];
  CountReply(poll, reply, &command);

  DeviceStats& device = summary_.devices[poll.address];
  device.address = poll.address;
  ++device.polls;
  const bool answered = IsAnswer(outcome);
  device.answered += answered ? 1 : 0;
  if (answered)
    device.lastAnswer = poll.time;
  // Polls that were never sent neither lengthen nor end a silence.
  if (outcome != PollOutcome::kUnsent)
    AddOutageEvent(poll.address, poll.time, answered);
  summary_.timeline.AddPoll(poll.time, poll.address, outcome);
  if (countRecent_)
    summary_.recent.AddPoll(poll_->elapsedAt, poll.address, outcome);
  poll_.reset();
}

// Unanswered polls at 10, 20 and 30 make a run from 10 to 30 with a count of 3, which the next
// answer turns into an outage. A shorter run is erased without trace.
void SummaryBuilder::AddOutageEvent(std::uint8_t address, LogTime t, bool answered) {
  auto run = silentRuns_.find(address);
  if (answered) {
    if (run == silentRuns_.end())
      return;
    if (run->second.count >= kOutagePolls)
      AddOutage(&summary_, address, run->second);
    silentRuns_.erase(run);
    return;
  }
  if (run == silentRuns_.end())
    run = silentRuns_.emplace(address, EventRun{t, t, 0}).first;
  run->second.to = t;
  ++run->second.count;
}

void SummaryBuilder::EndReadErrorBurst() {
  if (readErrorBurst_)
    AddReadErrorBurst(&summary_, *readErrorBurst_);
  readErrorBurst_.reset();
}

// The cause is added apart from badCrc, which CountReply has counted when the poll closed, so the
// causes may for a while add up to less.
void SummaryBuilder::CountCauses(const std::vector<DecidedBadReply>& decided) {
  for (const DecidedBadReply& d : decided) {
    ++summary_.commands[CommandKey(d.address, d.function)].badCrcCauses[d.cause];
    summary_.timeline.AddBadReply(d.time, d.address, d.cause);
  }
}

Span SummaryBuilder::EndSpan(const OpenSpan& span, std::optional<LogTime> end) const {
  Span ended{span.start, end, 0};
  // Measured on elapsed_, not on the stamps: a span opened at 50 and ended at 80 lasted 30
  // seconds, even if the clock was set back in between.
  if (end)
    ended.seconds = elapsed_ - span.elapsedAtStart;
  return ended;
}

}  // namespace report
