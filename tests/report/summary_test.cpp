// The summary on small logs made for one behaviour each: how polls end, when
// a silence is an outage, what ends a burst of failed reads, conflicts across
// restarts, the clock set back, stamps far ahead, commands outside quorl's
// table, and the timeline's bounded buckets; and the reply to one poll put
// together, as a table of what a device may do after it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poll_lines.h"
#include "report/command_set.h"
#include "report/reply_assembly.h"
#include "report/summary_builder.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h

void ExpectOutcomesAddUp(const Summary& s) {
  for (const auto& [key, c] : s.commands) {
    std::int64_t sum = 0;
    for (const std::int64_t n : c.outcomes)
      sum += n;
    EXPECT_EQ(sum, c.polls) << "command " << key;
  }
}

TEST(PollOutcomeTest, EachPollEndsOneWayAndTheChecksCountApart) {
  const Summary s = Summarize(Join({
      Poll("10:00:00", 1, kFull1),
      Poll("10:00:02", 1, kFull1BadCrc, false, true),
      Poll("10:00:04", 1, "0140"),                    // short
      Poll("10:00:06", 1, "01c002e090"),              // an error answer: short and exception
      Poll("10:00:08", 1, "01400000000c0140120001"),  // the frame echoed, then a short reply
      Poll("10:00:10", 1),                            // no reply
      Poll("10:00:12", 1, "", true),                  // not sent
      Poll("10:00:14", 1, "", true, true),            // not sent, write logged first
      {"10:00:15 Rc:O:0240=0240"},                    // no record of its own
  }));
  ASSERT_EQ(s.commands.size(), 1U);
  const CommandStats& c = s.commands.begin()->second;
  EXPECT_EQ(c.address, 1);
  EXPECT_EQ(c.function, 0x40);
  EXPECT_EQ(c.polls, 8);
  EXPECT_EQ(c.Count(PollOutcome::kFull), 2);
  EXPECT_EQ(c.Count(PollOutcome::kShort), 3);
  EXPECT_EQ(c.Count(PollOutcome::kNone), 1);
  EXPECT_EQ(c.Count(PollOutcome::kUnsent), 2);
  EXPECT_EQ(c.badCrc, 1);
  EXPECT_EQ(c.exceptions, 1);
  EXPECT_EQ(c.echoes, 1);
  EXPECT_EQ(s.polls, 6);
  EXPECT_EQ(s.sendErrors, 2);
  EXPECT_EQ(s.unmatchedReplies, 1);
  ASSERT_EQ(s.devices.size(), 1U);
  EXPECT_EQ(s.devices.at(1).polls, 8);
  EXPECT_EQ(s.devices.at(1).answered, 5);
  ExpectOutcomesAddUp(s);
}

TEST(PiecesTest, AShortReplyWhoseRestFollowsWithItsCrcCameInPieces) {
  const Summary s = Summarize(Join({
      // The 23 bytes in three pieces: a reply that came in pieces.
      Poll("10:00:00", 1, kFull1.substr(0, 4)),
      {"10:00:00 Rf:W:6<" + kFull1.substr(4, 12), "10:00:01 Rf:W:15<" + kFull1.substr(16)},
      // Short, then other bytes: the whole would not check.
      Poll("10:00:02", 1, kFull1.substr(0, 4)),
      {"10:00:02 Rf:W:21<" + kFull1BadCrc.substr(4)},
      // Short, and the rest only two seconds later: not part of it.
      Poll("10:00:04", 1, kFull1.substr(0, 4)),
      {"10:00:06 Rf:W:21<" + kFull1.substr(4)},
      // Short, and nothing after it.
      Poll("10:00:08", 1, kFull1.substr(0, 10)),
  }));
  EXPECT_EQ(s.piecedReplies, 1);
  EXPECT_EQ(s.commands.at(0x0140).Count(PollOutcome::kShort), 4);
  EXPECT_EQ(s.commands.at(0x0140).badCrc, 0);  // short replies are not checked alone
}

TEST(LateReplyTest, AMissedReplyReadLaterIsToldFromAnotherMastersCommand) {
  const Summary s = Summarize(Join({
      // The reply 0.12 s late, read in two pieces as listening traffic.
      Poll("10:00:00", 1),
      {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12), "10:00:01 Rf:W:17<" + kFull1.substr(12)},
      // Another master polls the same command right after: a frame, no reply.
      Poll("10:00:02", 1),
      {"10:00:02 Rf:W:6<01400000000c", "10:00:02 Rf:W:4<00000000"},
      // The same bytes as the first, but two seconds on: not this poll's.
      Poll("10:00:04", 1),
      {"10:00:06 Rf:W:23<" + kFull1},
  }));
  EXPECT_EQ(s.lateReplies, 1);
  EXPECT_EQ(s.piecedReplies, 0);
  EXPECT_EQ(s.commands.at(0x0140).Count(PollOutcome::kNone), 3);  // as quorl logged them
}

TEST(OutageTest, ThreeSentPollsWithoutReplyInARowAreAnOutage) {
  const Summary s = Summarize(Join({
      Poll("10:00:00", 2),                               // two in a row: no outage
      Poll("10:00:02", 2), Poll("10:00:04", 2, "0240"),  // a short reply ends the silence
      Poll("10:00:06", 2),
      Poll("10:00:08", 2, "", true),  // not sent: neither lengthens nor ends it
      Poll("10:00:10", 2), Poll("10:00:12", 2, "", true), Poll("10:00:14", 2),
      Poll("10:00:16", 2, "024012"), Poll("10:00:18", 2),  // the log ends in a silence of three
      Poll("10:00:20", 2), Poll("10:00:22", 2),
      Poll("10:00:24", 1),  // another device's silence is its own
  }));
  const std::vector<EventRun>& outages = s.devices.at(2).outages;
  ASSERT_EQ(outages.size(), 2U);
  EXPECT_EQ(outages[0].from, At("10:00:06"));
  EXPECT_EQ(outages[0].to, At("10:00:14"));
  EXPECT_EQ(outages[0].count, 3);
  EXPECT_EQ(outages[1].from, At("10:00:18"));
  EXPECT_EQ(outages[1].to, At("10:00:22"));
  EXPECT_EQ(outages[1].count, 3);
  EXPECT_TRUE(s.devices.at(1).outages.empty());
  EXPECT_EQ(s.devices.at(2).answered, 2);
  // The last one is still under way; device 1, one poll short of an outage, is not silent.
  ASSERT_TRUE(s.devices.at(2).silence.has_value());
  EXPECT_EQ(s.devices.at(2).silence->from, At("10:00:18"));
  EXPECT_EQ(s.devices.at(2).silence->count, 3);
  EXPECT_EQ(s.devices.at(2).lastAnswer, At("10:00:16"));
  EXPECT_EQ(s.devices.at(2).unansweredInRow, 3);
  EXPECT_FALSE(s.devices.at(1).silence.has_value());
  EXPECT_EQ(s.devices.at(1).unansweredInRow, 1);  // not yet an outage, but a poll unanswered
  EXPECT_FALSE(s.devices.at(1).lastAnswer.has_value());
  ExpectOutcomesAddUp(s);
}

TEST(OutageTest, AnAnswerEndsTheSilenceUnderWay) {
  const Summary s = Summarize(Join({
      Poll("10:00:00", 1),
      Poll("10:00:02", 1),
      Poll("10:00:04", 1),
      Poll("10:00:06", 1, kFull1),  // answered: the outage is over
      Poll("10:00:08", 1),
  }));
  const DeviceStats& device = s.devices.at(1);
  ASSERT_EQ(device.outages.size(), 1U);
  EXPECT_FALSE(device.silence.has_value());
  EXPECT_EQ(device.lastAnswer, At("10:00:06"));
}

TEST(ReadErrorBurstTest, OnlyALineThatShowsThePortWorkingEndsABurst) {
  const Summary s = Summarize({
      "10:00:00 Rf:E: read COM3: gone", "10:00:00 Rf:E: read COM3: gone",
      "10:00:01 OpenCom:Lost:read COM3: gone",  // these do not end it
      "10:00:01 try...", "10:00:01 FixRead: 2026-12-15T10:00:01.5+08:00 100ms",
      "10:00:01 Rc:Cmd: 170140", "10:00:01 FixRead:SendErr: 01400000000c write COM3: gone",
      "10:00:02 Rf:E: read COM3: gone",
      "10:00:03 OpenCom:Back:&{COM3 9600 5ms}",  // a reattach ends it
      "10:00:04 Rf:E: read COM3: gone",
      "10:00:05 Rf:W:2<0102",  // so does traffic
      "10:00:06 Rf:E: read COM3: gone",
      "10:00:07 Rc:O:0140=01",  // and a reply
      "10:00:08 Rf:E: read COM3: gone",
      "10:00:09 OpenCom:OK:&{COM3 9600 5ms}",  // and a start
      "10:00:10 Rf:E: read COM3: gone",        // the last one ends with the log
  });
  EXPECT_EQ(s.readErrorLines, 7);
  const std::vector<std::pair<const char*, std::int64_t>> expected{
      {"10:00:00", 3}, {"10:00:04", 1}, {"10:00:06", 1}, {"10:00:08", 1}, {"10:00:10", 1}};
  ASSERT_EQ(s.readErrorBursts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.readErrorBursts[i].from, At(expected[i].first)) << i;
    EXPECT_EQ(s.readErrorBursts[i].count, expected[i].second) << i;
  }
  EXPECT_EQ(s.readErrorBursts[0].to, At("10:00:02"));
  EXPECT_EQ(s.reattaches, 1);
  ASSERT_EQ(s.portAway.size(), 1U);
  EXPECT_EQ(s.portAway[0].seconds, 2);
}

TEST(ConflictTest, FromFoundToClearedAndOpenOnesHaveNoEnd) {
  const Summary s = Summarize({
      "10:00:00 OpenCom:OK:&{COM3 9600 5ms}", "10:00:10 串口多主机并发冲突",
      "10:00:12 串口多主机并发冲突",  // says nothing new
      "10:00:14 冲突解除",
      "10:00:15 冲突解除",  // nothing to clear
      "10:00:20 串口多主机并发冲突",
      "10:00:21 OpenCom:OK:&{COM3 9600 5ms}",  // the program started again
      "10:00:30 串口多主机并发冲突", "10:01:30 冲突解除",
      "10:02:00 串口多主机并发冲突",  // still open when the log ends
  });
  ASSERT_EQ(s.conflicts.size(), 4U);
  EXPECT_EQ(s.conflicts[0].start, At("10:00:10"));
  EXPECT_EQ(s.conflicts[0].end, At("10:00:14"));
  EXPECT_EQ(s.conflicts[0].seconds, 4);
  EXPECT_EQ(s.conflicts[1].start, At("10:00:20"));
  EXPECT_FALSE(s.conflicts[1].end.has_value());
  EXPECT_EQ(s.conflicts[2].seconds, 60);
  EXPECT_FALSE(s.conflicts[3].end.has_value());
  EXPECT_EQ(s.conflictSeconds, 64);
  EXPECT_EQ(s.starts, 2);
}

// Only what the end of the log leaves open is under way: a start ends a
// conflict (with no known end) and the port being away.
TEST(UnderWayTest, TheConflictAndThePortAwayOpenWhereTheLogEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<LogTime> conflictSince;
    std::optional<LogTime> portAwaySince;
  };
  const std::string start = "OpenCom:OK:&{COM3 9600 5ms}";
  const std::string lost = "OpenCom:Lost:read COM3: gone";
  const std::string back = "OpenCom:Back:&{COM3 9600 5ms}";
  const std::vector<Case> cases{
      {"conflict open", {"10:00:00 " + start, "10:00:10 串口多主机并发冲突"}, At("10:00:10"), {}},
      {"conflict cleared",
       {"10:00:00 " + start, "10:00:10 串口多主机并发冲突", "10:00:12 冲突解除"},
       {},
       {}},
      {"conflict then a start",
       {"10:00:00 " + start, "10:00:10 串口多主机并发冲突", "10:00:12 " + start},
       {},
       {}},
      {"port away", {"10:00:00 " + start, "10:00:05 " + lost}, {}, At("10:00:05")},
      {"port back", {"10:00:00 " + start, "10:00:05 " + lost, "10:00:07 " + back}, {}, {}},
      {"port away then a start", {"10:00:05 " + lost, "10:00:09 " + start}, {}, {}},
      {"both",
       {"10:00:00 " + start, "10:00:10 串口多主机并发冲突", "10:00:11 " + lost},
       At("10:00:10"),
       At("10:00:11")},
  };
  for (const Case& c : cases) {
    const Summary s = Summarize(c.lines);
    EXPECT_EQ(s.conflictSince, c.conflictSince) << c.name;
    EXPECT_EQ(s.portAwaySince, c.portAwaySince) << c.name;
  }
}

TEST(ListeningTest, CountsReadsBytesAndThoseThatBeginWithAPollCommand) {
  const Summary s = Summarize({
      "10:00:00 Rf:W:4<01400000",  // a command
      "10:00:00 Rf:W:2<0247",      // a command
      "10:00:00 Rf:W:2<0340",      // address 3 is polled by nobody
      "10:00:00 Rf:W:2<0148",      // function 48 is no command
      "10:00:00 Rf:W:1<01",        // one byte is never tested
      "10:00:00 Rf:W:3<400102",
  });
  EXPECT_EQ(s.reads, 6);
  EXPECT_EQ(s.readBytes, 14);
  EXPECT_EQ(s.foreignReads, 2);
  EXPECT_TRUE(s.conflicts.empty());
}

TEST(ClockTest, AStepBackCountsAsNoTimeAndIsReported) {
  // Daylight saving ends: 02:59:59 is followed by 02:00:00 again.
  const Summary s = Summarize({
      "02:59:50 串口多主机并发冲突", "02:59:59 try...", "02:00:00 try...", "02:00:05 冲突解除",
      "02:00:06 try...",
      "02:00:05 try...",  // two threads' stamps a second apart: ordinary
  });
  ASSERT_EQ(s.conflicts.size(), 1U);
  EXPECT_EQ(s.conflicts[0].seconds, 9 + 5);
  EXPECT_EQ(s.clockStepsBack, 1);
  EXPECT_EQ(s.largestStepBack, 3599);
  EXPECT_EQ(s.largestStepBackAt, At("02:00:00"));
  EXPECT_EQ(s.first, At("02:59:50"));
  EXPECT_EQ(s.last, At("02:00:05"));
  EXPECT_EQ(s.earliest, At("02:00:00"));
  EXPECT_EQ(s.latest, At("02:59:59"));
}

// Stamps judged within the log: a line far ahead of both the line before it
// and the line after it is a bad stamp, counted at the time of the line
// before; a line far ahead whose next line stays there is a jump.
TEST(ClockTest, ALineFarAheadOfBothNeighboursIsABadStampAndAJumpStaysAJump) {
  const auto read = [](const char* stamp) { return std::string(stamp) + " Rf:W:2<0102"; };
  const LogTime year = 365 * kDay;  // 2026/12/15 to 2027/12/15
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::int64_t badStamps;
    const char* last;
    const char* latest;
    std::int64_t elapsed;
  };
  const std::vector<Case> cases{
      {"a line a year ahead between two of today",
       {read("2026/12/15 10:00:00"), read("2027/12/15 10:00:01"), read("2026/12/15 10:00:02")},
       1,
       "2026/12/15 10:00:02",
       "2026/12/15 10:00:02",
       2},
      {"two such lines, each followed by one of today",
       {read("2026/12/15 10:00:00"), read("2027/12/15 10:00:01"), read("2026/12/15 10:00:01"),
        read("9999/12/31 23:59:59"), read("2026/12/15 10:00:03")},
       2,
       "2026/12/15 10:00:03",
       "2026/12/15 10:00:03",
       3},
      {"the clock set a year on for good",
       {read("2026/12/15 10:00:00"), read("2027/12/15 10:00:01"), read("2027/12/15 10:00:02")},
       0,
       "2027/12/15 10:00:02",
       "2027/12/15 10:00:02",
       year + 2},
      {"quorl stopped for three days",
       {read("2026/12/15 10:00:00"), read("2026/12/18 10:00:00"), read("2026/12/18 10:00:01")},
       0,
       "2026/12/18 10:00:01",
       "2026/12/18 10:00:01",
       3 * kDay + 1},
      {"the last line a year ahead: no line after it comes back",
       {read("2026/12/15 10:00:00"), read("2027/12/15 10:00:01")},
       0,
       "2027/12/15 10:00:01",
       "2027/12/15 10:00:01",
       year + 1},
      {"less than a day ahead and back: a step of the clock",
       {read("2026/12/15 10:00:00"), read("2026/12/16 09:00:00"), read("2026/12/15 10:00:02")},
       0,
       "2026/12/15 10:00:02",
       "2026/12/16 09:00:00",
       23 * kHour},
      {"back from it, yet still far ahead of the line before: that one waits in turn",
       {read("2026/12/15 10:00:00"), read("2027/12/15 10:00:00"), read("2027/06/15 10:00:00"),
        read("2027/06/15 10:00:01")},
       1,
       "2027/06/15 10:00:01",
       "2027/06/15 10:00:01",
       182 * kDay + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummaryBuilder builder;
    for (const std::string& line : c.lines)
      builder.OnLine(line);
    const Summary s = builder.Finish();
    EXPECT_EQ(s.badStamps, c.badStamps);
    EXPECT_EQ(s.last, ParseLogStamp(c.last));
    EXPECT_EQ(s.latest, ParseLogStamp(c.latest));
    EXPECT_EQ(s.earliest, ParseLogStamp("2026/12/15 10:00:00"));
    EXPECT_EQ(s.elapsed, c.elapsed);
    // Every line is still counted, a bad stamp's in the timeline's span.
    EXPECT_EQ(s.reads, static_cast<std::int64_t>(c.lines.size()));
    std::int64_t reads = 0;
    for (const auto& [key, bucket] : s.timeline.Buckets()) {
      reads += bucket.reads;
      EXPECT_LE(key * s.timeline.Resolution(), *s.latest);
    }
    EXPECT_EQ(reads, s.reads);
  }
}

// A follower cannot judge a line far ahead before the next one comes: it
// counts the line read, shows no time of it, and closes no poll meanwhile,
// as the line may be the poll's reply.
TEST(ClockTest, AFollowerHoldsALineFarAheadUntilTheNextOneJudgesIt) {
  SummaryBuilder builder(QuorlCommands(), Retention::kRecentEvents);
  for (const std::string& line : Poll("10:00:00", 1))
    builder.OnLine("2026/12/15 " + line);
  builder.OnLine("2027/12/15 10:00:00 Rc:O:0140=" + kFull1);
  const Summary held = builder.SoFar();
  EXPECT_EQ(held.lines, 4);
  EXPECT_EQ(held.last, At("10:00:00"));
  EXPECT_EQ(held.latest, At("10:00:00"));
  EXPECT_FALSE(builder.Quiet(10)) << "the poll was closed without the reply held";

  builder.OnLine("2026/12/15 10:00:02 FixRead: 2026-12-15T10:00:02.5+08:00 100ms");
  const Summary s = builder.SoFar();
  EXPECT_EQ(s.badStamps, 1);
  EXPECT_EQ(s.last, At("10:00:02"));
  EXPECT_EQ(s.latest, At("10:00:02"));
  EXPECT_EQ(s.commands.at(0x0140).Count(PollOutcome::kFull), 1);
  EXPECT_EQ(s.devices.at(1).lastAnswer, At("10:00:00"));
}

// Lines that name a command outside quorl's table are counted in one figure
// and kept nowhere else: no command, device, poll or unmatched reply of theirs.
TEST(UnknownCommandTest, CountedApartAndKeptNowhereElse) {
  const Summary s = Summarize(Join({
      {"10:00:00 FixRead: 2026-12-15T10:00:00.5+08:00 100ms", "10:00:00 Rc:Cmd: 170350",
       "10:00:00 FixRead:SendOk: 6 035000000000", "10:00:00 Rc:O:0350=0350aa"},
      Poll("10:00:02", 1, kFull1),
      {"10:00:03 Rc:O:4141=4141", "10:00:03 FixRead:SendErr: 014800000000 write COM3: gone",
       "10:00:03 Rc:Cmd: 17ff40"},
      Poll("10:00:04", 2),
  }));
  EXPECT_EQ(s.unknownCommands, 6);
  ASSERT_EQ(s.commands.size(), 2U);
  EXPECT_TRUE(s.commands.contains(0x0140));
  EXPECT_TRUE(s.commands.contains(0x0240));
  ASSERT_EQ(s.devices.size(), 2U);
  EXPECT_TRUE(s.devices.contains(1));
  EXPECT_TRUE(s.devices.contains(2));
  EXPECT_EQ(s.polls, 2);
  EXPECT_EQ(s.sendErrors, 0);
  EXPECT_EQ(s.unmatchedReplies, 0);
  EXPECT_EQ(s.commands.at(0x0140).Count(PollOutcome::kFull), 1);
  EXPECT_EQ(s.commands.at(0x0240).Count(PollOutcome::kNone), 1);
  for (const auto& [key, bucket] : s.timeline.Buckets())
    for (const auto& [address, counts] : bucket.polls)
      EXPECT_TRUE(address == 1 || address == 2) << int{address};
}

TEST(TimelineTest, CoarsensInsteadOfGrowingAndKeepsEveryCount) {
  Timeline timeline;
  const LogTime start = At("00:00:00");
  constexpr std::int64_t kMinutes = 3 * Timeline::kMaxBuckets;
  for (std::int64_t m = 0; m < kMinutes; ++m) {
    timeline.AddPoll(start + m * 60, 1, PollOutcome::kFull);
    timeline.AddRead(start + m * 60 + 1, 5, m % 2 == 0);
  }
  EXPECT_LE(timeline.Buckets().size(), Timeline::kMaxBuckets);
  EXPECT_GT(timeline.Resolution(), 60);
  EXPECT_EQ(timeline.Resolution() % 60, 0);
  std::int64_t polls = 0, bytes = 0, foreign = 0;
  for (const auto& [key, bucket] : timeline.Buckets()) {
    polls += bucket.polls.at(1)[static_cast<std::size_t>(PollOutcome::kFull)];
    bytes += bucket.readBytes;
    foreign += bucket.foreignReads;
  }
  EXPECT_EQ(polls, kMinutes);
  EXPECT_EQ(bytes, 5 * kMinutes);
  EXPECT_EQ(foreign, kMinutes / 2);
}

// The reply to one poll of 0140 at 10:00:00 that asks for 23 bytes, put
// together from quorl's reply line and the listening reads after it.
struct AssemblyCase {
  const char* name;
  std::vector<std::string> lines;  // "HH:MM:SS message" after the record
  std::optional<std::uint32_t> collected = std::nullopt;
  ReplyRest rest = ReplyRest::kNone;
  bool badCrc = false;
  int refusedReplies = 0;
  // Times at which a read could still change the result, and those at which none could.
  std::vector<const char*> openAt = {};
  std::vector<const char*> closedAt = {};
  // A bad reply: where the polled address and function code begin again.
  std::optional<std::size_t> shiftedBy = std::nullopt;
};

class ReplyAssemblyTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(ReplyAssemblyTest, PutsTheReplyTogether) {
  const AssemblyCase& c = GetParam();
  ReplyAssembly assembly(PollRecord{0x01, 0x40, 23, At("10:00:00")});
  int refused = 0;
  for (const std::string& text : c.lines) {
    const std::string stamped = "2026/12/15 " + text;
    const LogLine line = ParseLogLine(stamped);  // its views point into `stamped`
    if (line.kind == LineKind::kReply) {
      refused += assembly.TakeReply(line) ? 0 : 1;
    } else {
      ASSERT_EQ(line.kind, LineKind::kRead) << text;
      assembly.TakeRead(line,
                        line.count >= 2 && QuorlCommands().IsCommand(line.address, line.function));
    }
  }
  const AssembledReply result = assembly.Result();
  EXPECT_EQ(result.collected, c.collected);
  EXPECT_EQ(result.bytes.size(), c.collected.value_or(0));
  EXPECT_EQ(result.rest, c.rest);
  EXPECT_EQ(result.badCrc, c.badCrc);
  EXPECT_EQ(refused, c.refusedReplies);
  EXPECT_EQ(result.shiftedBy, c.shiftedBy);
  for (const char* t : c.openAt)
    EXPECT_TRUE(assembly.OpenAt(At(t))) << t;
  for (const char* t : c.closedAt)
    EXPECT_FALSE(assembly.OpenAt(At(t))) << t;
}

const AssemblyCase kCases[] = {
    {"NothingYet",
     {},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:00", "10:00:01"},
     {"10:00:02"}},
    {"WholeReply",
     {"10:00:00 Rc:O:0140=" + kFull1},
     23,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"WholeReplyBadCrc",
     {"10:00:00 Rc:O:0140=" + kFull1BadCrc},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"}},
    // Leftover bytes before the reply: the rest of it comes as listening
    // traffic, and the frame from the address on checks.
    {"ShiftedByOneAndFinishedByTheReadAfterIt",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:00 Rf:W:3<7f0102"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"},
     1},
    {"ShiftedWaitsForTheRestOfTheFrame",
     {"10:00:00 Rc:O:0140=cc00" + kFull1.substr(0, 42)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {"10:00:00", "10:00:01"},
     {"10:00:02"},
     2},
    {"ShiftedRestInTwoReads",
     {"10:00:00 Rc:O:0140=cc00" + kFull1.substr(0, 42), "10:00:00 Rf:W:1<6a", "10:00:01 Rf:W:1<7f"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:01"},
     2},
    // As recorded when another master's exchange came first: its tail, then
    // the first two bytes of the reply, and nothing more in the log.
    {"OnlyTheStartOfTheShiftedFrame",
     {"10:00:00 Rc:O:0140=12000c05e005ed05f005fd060a0617061a0627852b0140"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     21},
    {"ShiftedRestTooLateToTell",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:02 Rf:W:1<7e"},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     1},
    {"FurtherInButTheFrameFromThereDoesNotCheck",
     {"10:00:00 Rc:O:0140=cc" + kFull1.substr(0, 44), "10:00:00 Rf:W:1<7e"},
     23,
     ReplyRest::kNone,
     true},
    // The adapter's echo of the poll frame ahead of the reply.
    {"EchoThenTheReply",
     {"10:00:00 Rc:O:0140=01400000000c" + kFull1.substr(0, 34),
      "10:00:00 Rf:W:6<" + kFull1.substr(34)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {},
     6},
    // The second candidate is the one whose frame checks.
    {"TheFirstCandidateFailsTheSecondChecks",
     {"10:00:00 Rc:O:0140=cc0140dd" + kFull1.substr(0, 38), "10:00:00 Rf:W:4<" + kFull1.substr(38)},
     23,
     ReplyRest::kNone,
     true,
     0,
     {},
     {"10:00:00"},
     4},
    {"LongerThanAskedIsCheckedWhole",
     {"10:00:00 Rc:O:0140=" + kFull1 + "01"},
     24,
     ReplyRest::kNone,
     true},
    {"ShortReplyRestInPieces",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:6<" + kFull1.substr(4, 12),
      "10:00:01 Rf:W:15<" + kFull1.substr(16)},
     2,
     ReplyRest::kPieces,
     false,
     0,
     {},
     {"10:00:01"}},
    {"ShortReplyRestInALongerRead",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:23<" + kFull1.substr(4) + "0102"},
     2,
     ReplyRest::kPieces},
    {"ShortReplyStillCollecting",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:01 Rf:W:6<" + kFull1.substr(4, 12)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"},
     {"10:00:02"}},
    {"ShortReplyRestDoesNotCheck",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:00 Rf:W:21<" + kFull1BadCrc.substr(4)},
     2,
     ReplyRest::kNone,
     false,
     0,
     {},
     {"10:00:00"}},
    {"ShortReplyRestTooLate",
     {"10:00:00 Rc:O:0140=" + kFull1.substr(0, 4), "10:00:02 Rf:W:21<" + kFull1.substr(4)},
     2},
    {"LateReplyInPieces",
     {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12), "10:00:01 Rf:W:17<" + kFull1.substr(12)},
     std::nullopt,
     ReplyRest::kLate,
     false,
     0,
     {},
     {"10:00:01"}},
    {"LateReplyBegunWaitsForItsRest",
     {"10:00:01 Rf:W:6<" + kFull1.substr(0, 12)},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:02"},
     {"10:00:03"}},
    {"LateReplyCountsOnceThoughReadTwice",
     {"10:00:01 Rf:W:23<" + kFull1, "10:00:01 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kLate},
    {"AnotherMastersCommandIsNoLateReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:4<00000000", "10:00:00 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kNone,
     false,
     0,
     {"10:00:01"}},
    {"AnotherMastersCommandThenTheReply",
     {"10:00:00 Rf:W:6<01400000000c", "10:00:00 Rf:W:17<" + kFull1.substr(0, 34),
      "10:00:01 Rf:W:23<" + kFull1},
     std::nullopt,
     ReplyRest::kLate},
    {"TheSameBytesTwoSecondsOn", {"10:00:02 Rf:W:23<" + kFull1}, std::nullopt},
    {"AnotherCommandsReply",
     {"10:00:00 Rf:W:23<024012000103ef03f203ff040c0419041c042904366a7f"},
     std::nullopt},
    {"AReplyLineOfAnotherCommandIsRefused",
     {"10:00:00 Rc:O:0240=0240"},
     std::nullopt,
     ReplyRest::kNone,
     false,
     1},
    {"ASecondReplyLineIsRefused",
     {"10:00:00 Rc:O:0140=" + kFull1, "10:00:00 Rc:O:0140=" + kFull1.substr(0, 4)},
     23,
     ReplyRest::kNone,
     false,
     1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReplyAssemblyTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace report
