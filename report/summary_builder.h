#pragma once

#include <optional>
#include <string_view>

#include "report/bad_crc_cause.h"
#include "report/command_set.h"
#include "report/line_splitter.h"
#include "report/log_line.h"
#include "report/reply_assembly.h"
#include "report/summary.h"

namespace report {

// The poll whose record the listener took last, until the next one.
struct PollUnderWay {
  explicit PollUnderWay(const PollRecord& record) : reply(record) {}

  ReplyAssembly reply;
  std::optional<bool> sendFailed;  // unknown until its FixRead:SendOk:/SendErr: line
};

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
class SummaryBuilder : public LineSink {
 public:
  explicit SummaryBuilder(const CommandSet& commands = QuorlCommands()) : commands_(commands) {}

  void OnLine(std::string_view line) override;
  void Add(const LogLine& line);
  // Ends what is still under way (the last poll, open spans and runs).
  Summary Finish();

 private:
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
  // Counts the poll under way, once: its outcome, its reply and its device.
  void EndPoll();
  void AddOutageEvent(std::uint8_t address, LogTime t, bool answered);
  void EndReadErrorBurst();
  void CountCauses(const std::vector<DecidedBadReply>& decided);
  Span EndSpan(const OpenSpan& span, std::optional<LogTime> end) const;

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
};

// Steps back of up to this many seconds are ordinary: two threads take their
// stamps before they queue for the logger.
inline constexpr std::int64_t kOrdinaryStepBack = 1;

}  // namespace report
