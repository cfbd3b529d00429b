// Why a reply failed its checksum: the watch that decides it as the log is
// read, as a table of what the log shows around one bad reply; and the same
// decisions through the summary of small logs, where the bytes and the lines
// after the reply are read as the report reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/summary/bad_crc_cause.h"
#include "report/summary/summary_builder.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using namespace test;  // the small logs of poll_lines.h

// What the log shows, in order, to the watch.
struct Event {
  enum Kind { kFound, kEnded, kBad, kPollEnd, kShiftedPollEnd, kLine, kLogEnd } kind;
  LogTime t = 0;  // kFound, kEnded, kBad, kLine
};

struct WatchCase {
  const char* name;
  std::vector<Event> events;
  BadCrcCause cause;
  std::size_t decidedAfter;  // the index of the event after which the cause is known
};

const LogTime kReply = 1000;

const WatchCase kWatchCases[] = {
    {"NoConflictNoShiftIsNoise",
     {{Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply + 1},
      {Event::kLine, kReply + 2}},
     BadCrcCause::kNoise,
     3},
    {"ShiftedWithNoConflict",
     {{Event::kBad, kReply}, {Event::kShiftedPollEnd}, {Event::kLine, kReply + 2}},
     BadCrcCause::kShifted,
     2},
    {"ConflictUnderWay",
     {{Event::kFound, kReply - 5},
      {Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply}},
     BadCrcCause::kCollision,
     3},
    {"ConflictFoundInTheSameSecondAfterIt",
     {{Event::kBad, kReply}, {Event::kFound, kReply}, {Event::kPollEnd}, {Event::kLine, kReply}},
     BadCrcCause::kCollision,
     3},
    // The other master's burst began as the poll went out; its command was
    // read, and the conflict logged, in the next second.
    {"ConflictFoundASecondAfterItWhileThePollIsUnderWay",
     {{Event::kBad, kReply},
      {Event::kLine, kReply + 1},
      {Event::kFound, kReply + 1},
      {Event::kPollEnd},
      {Event::kLine, kReply + 3}},
     BadCrcCause::kCollision,
     4},
    {"ConflictFoundASecondAfterItOnceThePollHasEnded",
     {{Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply + 1},
      {Event::kFound, kReply + 1},
      {Event::kLine, kReply + 1}},
     BadCrcCause::kCollision,
     4},
    {"ShiftedAndAConflictIsACollision",
     {{Event::kBad, kReply},
      {Event::kShiftedPollEnd},
      {Event::kFound, kReply + 1},
      {Event::kLine, kReply + 1}},
     BadCrcCause::kCollision,
     3},
    {"ConflictFoundTwoSecondsAfterIsTooLate",
     {{Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply + 2},
      {Event::kFound, kReply + 2}},
     BadCrcCause::kNoise,
     2},
    {"ConflictEndedASecondBefore",
     {{Event::kFound, kReply - 4},
      {Event::kEnded, kReply - 1},
      {Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply}},
     BadCrcCause::kCollision,
     4},
    {"ConflictEndedTwoSecondsBefore",
     {{Event::kFound, kReply - 4},
      {Event::kEnded, kReply - 2},
      {Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply + 1},
      {Event::kLine, kReply + 2}},
     BadCrcCause::kNoise,
     5},
    // An end stamped later than the reply by more than a second: the clock was set back.
    {"ConflictEndedOnAClockSetBack",
     {{Event::kFound, kReply + 50},
      {Event::kEnded, kReply + 60},
      {Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply + 2}},
     BadCrcCause::kNoise,
     4},
    {"ALineBeforeTheWindowSettlesIt",
     {{Event::kBad, kReply},
      {Event::kPollEnd},
      {Event::kLine, kReply - 1},
      {Event::kLine, kReply - 2},
      {Event::kFound, kReply - 2}},
     BadCrcCause::kNoise,
     3},
    {"TheLogEndsWithinTheSecond",
     {{Event::kBad, kReply},
      {Event::kShiftedPollEnd},
      {Event::kLine, kReply + 1},
      {Event::kLogEnd}},
     BadCrcCause::kShifted,
     3},
};

class BadCrcCauseWatchTest : public testing::TestWithParam<WatchCase> {};

TEST_P(BadCrcCauseWatchTest, DecidesOnceTheLogHasShownEnough) {
  const WatchCase& c = GetParam();
  BadCrcCauseWatch watch;
  std::vector<DecidedBadReply> decided;
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const Event& e = c.events[i];
    std::vector<DecidedBadReply> now;
    switch (e.kind) {
      case Event::kFound:
        watch.ConflictFound(e.t);
        break;
      case Event::kEnded:
        watch.ConflictEnded(e.t);
        break;
      case Event::kBad:
        watch.BadReply(e.t);
        break;
      case Event::kPollEnd:
      case Event::kShiftedPollEnd:
        watch.PollEnded(2, 0x41, e.kind == Event::kShiftedPollEnd);
        break;
      case Event::kLine:
        now = watch.Settle(e.t);
        break;
      case Event::kLogEnd:
        now = watch.SettleAll();
        break;
    }
    decided.insert(decided.end(), now.begin(), now.end());
    EXPECT_EQ(decided.size(), i < c.decidedAfter ? 0U : 1U) << "after event " << i;
  }
  ASSERT_EQ(decided.size(), 1U);
  EXPECT_EQ(decided[0].cause, c.cause);
  EXPECT_EQ(decided[0].address, 2);
  EXPECT_EQ(decided[0].function, 0x41);
  EXPECT_EQ(decided[0].time, kReply);
  EXPECT_TRUE(watch.SettleAll().empty()) << "decided twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCrcCauseWatchTest, testing::ValuesIn(kWatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadCrcCauseWatchTest, AGoodReplyLeavesNothingToDecide) {
  BadCrcCauseWatch watch;
  watch.ConflictFound(kReply);
  watch.PollEnded(1, 0x40, true);  // no bad reply was taken for it
  EXPECT_TRUE(watch.Settle(kReply + 5).empty());
  EXPECT_TRUE(watch.SettleAll().empty());
}

// The same through the summary: the lines of small logs, the reply's bytes
// and what follows them.
struct LogCase {
  const char* name;
  std::vector<std::string> lines;
  BadCrcCauseCounts expected;  // by BadCrcCause: shifted, collision, noise
};

// kFull1 with one leftover byte before it: its last byte comes as listening traffic.
const std::string kShifted1 = "cc" + kFull1.substr(0, 44);

const LogCase kLogCases[] = {
    {"Noise", Join({Poll("10:00:00", 1, kFull1BadCrc), Poll("10:00:02", 1, kFull1)}), {0, 0, 1}},
    {"ShiftedVerifiedByTheByteAfterIt",
     Join({Poll("10:00:00", 1, kShifted1), {"10:00:00 Rf:W:1<7f"}, Poll("10:00:02", 1, kFull1)}),
     {1, 0, 0}},
    {"FurtherInButTheFrameFromThereFails",
     Join({Poll("10:00:00", 1, kShifted1), {"10:00:00 Rf:W:1<7e"}, Poll("10:00:02", 1, kFull1)}),
     {0, 0, 1}},
    {"ShiftedAndTheConflictLoggedTheNextSecond",
     Join({Poll("10:00:00", 1, kShifted1),
           {"10:00:00 Rf:W:1<7f", "10:00:01 Rf:W:6<02410000518a", "10:00:01 串口多主机并发冲突",
            "10:00:03 冲突解除"},
           Poll("10:00:04", 1, kFull1)}),
     {0, 1, 0}},
    {"ConflictFoundAfterTheNextPollBegan",
     Join({Poll("10:00:00", 1, kFull1BadCrc),
           Poll("10:00:01", 2),
           {"10:00:01 串口多主机并发冲突", "10:00:05 冲突解除"}}),
     {0, 1, 0}},
    {"ConflictFoundTwoSecondsAfter",
     Join({Poll("10:00:00", 1, kFull1BadCrc),
           Poll("10:00:02", 2),
           {"10:00:02 串口多主机并发冲突", "10:00:05 冲突解除"}}),
     {0, 0, 1}},
    {"ConflictClearedASecondBefore",
     Join(
         {{"09:59:55 串口多主机并发冲突", "09:59:59 冲突解除"}, Poll("10:00:00", 1, kFull1BadCrc)}),
     {0, 1, 0}},
    {"RestartedDuringAConflict",
     Join({{"09:59:55 串口多主机并发冲突", "09:59:59 OpenCom:OK:&{COM3 9600 5ms}"},
           Poll("10:00:00", 1, kFull1BadCrc)}),
     {0, 1, 0}},
};

class BadCrcCauseLogTest : public testing::TestWithParam<LogCase> {};

TEST_P(BadCrcCauseLogTest, EachBadReplyHasOneCause) {
  const LogCase& c = GetParam();
  const Summary s = Summarize(c.lines);
  const CommandStats& command = s.commands.at(0x0140);
  EXPECT_EQ(command.badCrc, 1);
  for (const BadCrcCause cause :
       {BadCrcCause::kShifted, BadCrcCause::kCollision, BadCrcCause::kNoise})
    EXPECT_EQ(command.badCrcCauses[cause], c.expected[cause]) << NameOf(cause).key;
  // On the page's timeline at the reply's second, on device 1's lane.
  const auto& buckets = s.timeline.Buckets();
  const auto bucket = buckets.find(At("10:00:00"));
  ASSERT_NE(bucket, buckets.end());
  const auto lane = bucket->second.badReplies.find(1);
  ASSERT_NE(lane, bucket->second.badReplies.end());
  EXPECT_TRUE(lane->second == c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCrcCauseLogTest, testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace report
