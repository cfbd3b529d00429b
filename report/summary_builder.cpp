/*
 * Folds a log into one Summary, a line at a time. Each parsed line of a known kind first moves the
 * clock and settles the bad replies still waiting for a cause, then goes to the handler for its
 * kind. A poll stays open from its record until the next record, a start or Finish; meanwhile
 * replies, reads and the send result gather on it, and EndPoll counts it. Conflicts, port
 * absences, read error bursts and silences are kept open in members the same way and move to the
 * summary when they end. Finish comes last, as it gives the summary away.
 */
#include "report/summary_builder.h"

#include <algorithm>

namespace report {

namespace {

// A reply whose second byte is the poll's function with this bit set counts as an exception:
// function 0x03 is answered with 0x83.
constexpr std::uint8_t kExceptionBit = 0x80;

// The address goes in the high byte and the function in the low one, so no two pairs share a key:
// address 0x11 with function 0x03 gives 0x1103.
std::uint16_t CommandKey(std::uint8_t address, std::uint8_t function) {
  return static_cast<std::uint16_t>(address << 8 | function);
}

bool IsStart(LineKind kind) {
  return kind == LineKind::kOpenOk || kind == LineKind::kDetectOk;
}

}  // namespace

void SummaryBuilder::OnLine(std::string_view line) {
  ++summary_.lines;
  const LogLine parsed = ParseLogLine(line, &stamps_);
  // Such a line is counted but never reaches Add, so its time does not move the clock.
  if (parsed.kind == LineKind::kOther) {
    ++summary_.otherLines;
    return;
  }
  Add(parsed);
}

void SummaryBuilder::Add(const LogLine& line) {
  // The clock moves before the handler runs, because a span opened or ended by this line reads
  // elapsed_ and must find this line's step in it.
  AdvanceClock(line.time);
  if (badCrcCauses_.AnyWaiting())
    CountCauses(badCrcCauses_.Settle(line.time));
  if (IsStart(line.kind))
    return OnStart(line.time);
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

Summary SummaryBuilder::Finish() {
  // The last poll has to end first: it may still hand a bad reply to the watch, which SettleAll
  // then decides, and it may lengthen or end a silent run that the loop below reads.
  EndPoll();
  CountCauses(badCrcCauses_.SettleAll());
  for (auto& [address, run] : silentRuns_)
    if (run.count >= kOutagePolls) {
      // A run still open at the end is both an outage and the silence the device is left in.
      // Shorter runs are dropped.
      DeviceStats& device = summary_.devices[address];
      device.outages.push_back(run);
      device.silence = run;
    }
  silentRuns_.clear();
  EndReadErrorBurst();
  if (conflict_) {
    summary_.conflicts.push_back(EndSpan(*conflict_, std::nullopt));
    summary_.conflictSince = conflict_->start;
  }
  if (away_) {
    summary_.portAway.push_back(EndSpan(*away_, std::nullopt));
    summary_.portAwaySince = away_->start;
  }
  conflict_.reset();
  away_.reset();
  return std::move(summary_);
}

// Here first and last follow the order of the lines, earliest and latest the value of the stamps.
// For stamps 100, 105, 103, 110, elapsed_ grows by 5 and 7 to 12, though last minus first is 10;
// the step of -2 counts as a step back, where one of -1 would not.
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
      // Of equally large steps the first keeps its time.
      if (-step > summary_.largestStepBack) {
        summary_.largestStepBack = -step;
        summary_.largestStepBackAt = t;
      }
    }
  }
  previous_ = t;
}

// Ends what the previous run of the program left open. Silent runs are left alone, so a device's
// silence carries on across a start.
void SummaryBuilder::OnStart(LogTime t) {
  ++summary_.starts;
  summary_.startTimes.push_back(t);
  EndPoll();
  unclaimedSend_.reset();
  EndReadErrorBurst();
  // A conflict still open when the program started again has no known end;
  // it lasted until the start at least.
  if (conflict_) {
    summary_.conflicts.push_back(EndSpan(*conflict_, std::nullopt));
    badCrcCauses_.ConflictEnded(t);
  }
  conflict_.reset();
  // A port that was away is in use again.
  if (away_)
    summary_.portAway.push_back(EndSpan(*away_, t));
  away_.reset();
}

void SummaryBuilder::OnRecord(const LogLine& line) {
  // The previous poll must be counted before emplace replaces it.
  EndPoll();
  poll_.emplace(PollRecord{line.address, line.function, line.count, line.time});
  if (unclaimedSend_ && unclaimedSend_->address == line.address &&
      unclaimedSend_->function == line.function)
    poll_->sendFailed = unclaimedSend_->failed;
  // A waiting result serves the next record or none: one for another command is dropped here, not
  // kept for a later poll.
  unclaimedSend_.reset();
}

void SummaryBuilder::OnReply(const LogLine& line) {
  EndReadErrorBurst();
  if (!poll_ || !poll_->reply.TakeReply(line)) {
    ++summary_.unmatchedReplies;
    return;
  }
  // The watch gets the reply's time now; the poll's address and function follow from CountReply
  // when the poll ends.
  if (poll_->reply.Result().badCrc)
    badCrcCauses_.BadReply(line.time);
}

void SummaryBuilder::CountReply(const PollRecord& poll, const AssembledReply& reply,
                                CommandStats* stats) {
  if (reply.rest == ReplyRest::kPieces)
    ++summary_.piecedReplies;
  if (reply.rest == ReplyRest::kLate)
    ++summary_.lateReplies;
  // Pieced and late replies are counted above even when nothing was collected; the checks below
  // need the collected bytes.
  if (!reply.collected)
    return;
  const std::span<const std::uint8_t> bytes = reply.bytes;
  if (reply.badCrc) {
    ++stats->badCrc;
    badCrcCauses_.PollEnded(poll.address, poll.function, reply.shiftedBy.has_value());
  }
  if (bytes.size() >= 2 && bytes[1] == (poll.function | kExceptionBit))
    ++stats->exceptions;
  // An echo is a reply that begins with the command's own frame; bytes after it do not matter. A
  // reply may count here and as a bad CRC as well.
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
  // The test is whether a result is known, not whether it was a failure. Once a poll has its
  // result, another for the same command waits for the next record.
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
  const bool foreign = line.count >= 2 && commands_.IsCommand(line.address, line.function);
  summary_.foreignReads += foreign ? 1 : 0;
  summary_.timeline.AddRead(line.time, line.count, foreign);
  if (poll_)
    poll_->reply.TakeRead(line, foreign);
}

void SummaryBuilder::OnReadError(const LogLine& line) {
  ++summary_.readErrorLines;
  summary_.timeline.AddReadError(line.time);
  // A burst starts at count 0 because the lines below count its first error too. It runs until a
  // read, a reply, a start, the port's return or Finish.
  if (!readErrorBurst_)
    readErrorBurst_ = EventRun{line.time, line.time, 0};
  readErrorBurst_->to = line.time;
  ++readErrorBurst_->count;
}

void SummaryBuilder::OnPortLost(LogTime t) {
  // When the loss is logged again, the first time stands.
  if (!away_)
    away_ = OpenSpan{t, elapsed_};
}

void SummaryBuilder::OnPortBack(LogTime t) {
  ++summary_.reattaches;
  EndReadErrorBurst();
  if (away_)
    summary_.portAway.push_back(EndSpan(*away_, t));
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
  // Only conflicts seen to clear add to the total; those cut off by a start or by the end of the
  // log have no known length.
  summary_.conflictSeconds += span.seconds;
  summary_.conflicts.push_back(span);
  conflict_.reset();
}

void SummaryBuilder::EndPoll() {
  if (!poll_)
    return;
  const PollRecord& poll = poll_->reply.Poll();
  const AssembledReply reply = poll_->reply.Result();
  // A failed send outweighs any reply, and an unknown send result counts as sent. With 10 asked,
  // 10 collected is kFull, 7 is kShort, and nothing collected stays kNone.
  PollOutcome outcome = PollOutcome::kNone;
  if (poll_->sendFailed.value_or(false))
    outcome = PollOutcome::kUnsent;
  else if (reply.collected)
    outcome = *reply.collected >= poll.asked ? PollOutcome::kFull : PollOutcome::kShort;

  CommandStats& command = summary_.commands[CommandKey(poll.address, poll.function)];
  command.address = poll.address;
  command.function = poll.function;
  ++command.polls;
  ++command.outcomes[static_cast<std::size_t>(outcome)];
  CountReply(poll, reply, &command);

  DeviceStats& device = summary_.devices[poll.address];
  device.address = poll.address;
  ++device.polls;
  const bool answered = outcome == PollOutcome::kFull || outcome == PollOutcome::kShort;
  device.answered += answered ? 1 : 0;
  // This is the time of the poll's record, not of the reply.
  if (answered)
    device.lastAnswer = poll.time;
  // Polls that were never sent neither lengthen nor end a silence.
  if (outcome != PollOutcome::kUnsent)
    AddOutageEvent(poll.address, poll.time, answered);
  summary_.timeline.AddPoll(poll.time, poll.address, outcome);
  poll_.reset();
}

void SummaryBuilder::AddOutageEvent(std::uint8_t address, LogTime t, bool answered) {
  auto run = silentRuns_.find(address);
  if (answered) {
    if (run == silentRuns_.end())
      return;
    // The run spans its first to its last unanswered poll, not the answer that ends it. One of
    // fewer than kOutagePolls is forgotten.
    if (run->second.count >= kOutagePolls)
      summary_.devices[address].outages.push_back(run->second);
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
    summary_.readErrorBursts.push_back(*readErrorBurst_);
  readErrorBurst_.reset();
}

void SummaryBuilder::CountCauses(const std::vector<DecidedBadReply>& decided) {
  for (const DecidedBadReply& d : decided) {
    summary_.commands[CommandKey(d.address, d.function)].badCrcCauses.Count(d.cause);
    summary_.timeline.AddBadReply(d.time, d.address, d.cause);
  }
}

// The length comes from elapsed_, so a clock set back does not shorten it: a span from 100 whose
// stamps go to 160, back to 100 and on to 130 lasts 90 seconds, not 30. Without an end it stays 0.
Span SummaryBuilder::EndSpan(const OpenSpan& span, std::optional<LogTime> end) const {
  Span ended{span.start, end, 0};
  if (end)
    ended.seconds = elapsed_ - span.elapsedAtStart;
  return ended;
}

}  // namespace report
