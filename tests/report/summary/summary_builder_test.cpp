// The summary on small logs made for one behaviour each: how polls end, when
// a silence is an outage, what ends a burst of failed reads, conflicts across
// restarts, the clock set back, stamps far ahead and commands outside quorl's
// table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/summary/command_set.h"
#include "report/summary/summary_builder.h"
#include "tests/report/poll_lines.h"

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

}  // namespace
}  // namespace report
