// The summary of logs recorded from real runs of quorl against the bus
// simulator (fixtures/record.sh). The expected figures were counted in the
// logs with grep, not with the report. shift_and_noise.log is such a
// recording edited by hand (see record.sh): the simulator's noise never cuts
// into a reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "report/output/json_output.h"
#include "report/platform_io.h"
#include "report/read/log_reader.h"
#include "report/summary/summary_builder.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

// Read as the program reads a file.
Summary SummarizeFile(const std::string& path) {
  SummaryBuilder builder;
  std::FILE* in = OpenForReading(path);
  EXPECT_NE(in, nullptr) << path;
  if (in) {
    std::vector<char> buffer(4096);
    EXPECT_FALSE(ReadLog(in, builder, buffer)) << path;
    std::fclose(in);
  }
  return builder.Finish();
}

Summary SummarizeFixture(const std::string& name) {
  return SummarizeFile(test::Fixture(name));
}

// A time on the day of the fixture logs.
LogTime FixtureAt(const char* hms) {
  return *ParseLogStamp(std::string("2026/12/16 ") + hms);
}

std::int64_t Outcome(const Summary& s, std::uint16_t command, PollOutcome o) {
  return s.commands.at(command).Count(o);
}

// quorl stopped twice during a conflict, each time started again.
TEST(FixtureLogTest, ConflictsAcrossRestarts) {
  const Summary s = SummarizeFixture("conflicts_restart.log");
  EXPECT_EQ(s.lines, 276);
  EXPECT_EQ(s.otherLines, 0);
  EXPECT_EQ(s.first, FixtureAt("07:24:46"));
  EXPECT_EQ(s.last, FixtureAt("07:25:31"));
  EXPECT_EQ(s.starts, 3);
  EXPECT_EQ(s.polls, 14);
  EXPECT_EQ(s.reads, 175);
  EXPECT_EQ(s.readBytes, 749);
  EXPECT_EQ(s.foreignReads, 44);
  ASSERT_EQ(s.conflicts.size(), 4U);
  EXPECT_EQ(s.conflicts[0].start, FixtureAt("07:24:50"));
  EXPECT_EQ(s.conflicts[0].end, FixtureAt("07:24:52"));
  EXPECT_EQ(s.conflicts[1].start, FixtureAt("07:25:02"));
  EXPECT_EQ(s.conflicts[1].end, FixtureAt("07:25:04"));
  EXPECT_EQ(s.conflicts[2].start, FixtureAt("07:25:14"));
  EXPECT_FALSE(s.conflicts[2].end);  // quorl started again at 07:25:16
  EXPECT_EQ(s.conflicts[3].start, FixtureAt("07:25:19"));
  EXPECT_FALSE(s.conflicts[3].end);
  EXPECT_EQ(s.conflictSeconds, 4);
  EXPECT_EQ(s.devices.at(1).polls, 8);
  EXPECT_EQ(s.devices.at(1).answered, 8);
  EXPECT_EQ(s.devices.at(2).polls, 6);
  EXPECT_EQ(s.devices.at(2).answered, 6);
}

// The reply to the poll of 0143 at 07:25:08 stamped a year ahead, as a clock
// wrong for a moment would stamp it: every figure as without it, the span and
// the timeline too, and one bad stamp.
TEST(FixtureLogTest, AReplyStampedAYearAheadChangesNoFigureButItsOwn) {
  const test::ScratchFolder folder;
  const std::string original = test::ReadFile(test::Fixture("conflicts_restart.log"));
  const Summary expected = SummarizeFixture("conflicts_restart.log");
  const Summary s =
      SummarizeFile(folder.Write("stray.log", test::StampedAYearAhead(original, 123)));
  EXPECT_EQ(s.badStamps, 1);
  EXPECT_EQ(s.earliest, expected.earliest);
  EXPECT_EQ(s.latest, expected.latest);
  EXPECT_EQ(s.elapsed, expected.elapsed);
  EXPECT_EQ(s.timeline.Resolution(), expected.timeline.Resolution());
  EXPECT_TRUE(s.timeline.Buckets() == expected.timeline.Buckets());
  Summary withoutItsOwn = s;
  withoutItsOwn.badStamps = 0;
  EXPECT_EQ(SummaryJson(withoutItsOwn), SummaryJson(expected));
}

// Device 2 silent throughout; device 1 answers function 41 short.
TEST(FixtureLogTest, SilentDeviceAndShortReply) {
  const Summary s = SummarizeFixture("silent_short.log");
  EXPECT_EQ(s.polls, 18);
  const DeviceStats& silent = s.devices.at(2);
  EXPECT_EQ(silent.polls, 9);
  EXPECT_EQ(silent.answered, 0);
  ASSERT_EQ(silent.outages.size(), 1U);
  EXPECT_EQ(silent.outages[0].from, FixtureAt("07:25:36"));
  EXPECT_EQ(silent.outages[0].to, FixtureAt("07:26:08"));
  EXPECT_EQ(silent.outages[0].count, 9);
  EXPECT_EQ(s.devices.at(1).answered, 9);
  EXPECT_EQ(Outcome(s, 0x0141, PollOutcome::kShort), 1);
  EXPECT_EQ(Outcome(s, 0x0140, PollOutcome::kFull), 2);
  EXPECT_EQ(Outcome(s, 0x0240, PollOutcome::kNone), 2);
  for (const auto& [key, c] : s.commands) {
    EXPECT_EQ(c.badCrc, 0) << key;  // the simulator's replies check
    EXPECT_EQ(c.echoes, 0) << key;
  }
}

// Every reply 120 ms after its poll: read as listening traffic, a conflict each.
TEST(FixtureLogTest, LateRepliesTakenForAnotherMaster) {
  const Summary s = SummarizeFixture("late_replies.log");
  EXPECT_EQ(s.polls, 6);
  EXPECT_EQ(s.lateReplies, 5);
  ASSERT_EQ(s.conflicts.size(), 5U);
  EXPECT_EQ(s.conflictSeconds, 5);
  for (const auto& [address, d] : s.devices)
    EXPECT_EQ(d.answered, 0) << int{address};
}

// The port lost at 07:26:30 and back at 07:26:34; two polls not written meanwhile.
TEST(FixtureLogTest, PortAwayAndBack) {
  const Summary s = SummarizeFixture("port_away_back.log");
  EXPECT_EQ(s.starts, 1);
  EXPECT_EQ(s.reattaches, 1);
  ASSERT_EQ(s.portAway.size(), 1U);
  EXPECT_EQ(s.portAway[0].start, FixtureAt("07:26:30"));
  EXPECT_EQ(s.portAway[0].end, FixtureAt("07:26:34"));
  EXPECT_EQ(s.portAway[0].seconds, 4);
  EXPECT_EQ(s.sendErrors, 2);
  EXPECT_EQ(Outcome(s, 0x0142, PollOutcome::kUnsent), 1);
  EXPECT_EQ(Outcome(s, 0x0242, PollOutcome::kUnsent), 1);
  EXPECT_EQ(s.readErrorLines, 15);
  ASSERT_EQ(s.readErrorBursts.size(), 1U);
  EXPECT_EQ(s.readErrorBursts[0].from, FixtureAt("07:26:30"));
  EXPECT_EQ(s.readErrorBursts[0].to, FixtureAt("07:26:34"));
  // Unsent polls are no silence: neither device had an outage.
  EXPECT_TRUE(s.devices.at(1).outages.empty());
  EXPECT_TRUE(s.devices.at(2).outages.empty());
}

BadCrcCauseCounts Causes(const Summary& s, std::uint16_t command) {
  return s.commands.at(command).badCrcCauses;
}

// `expected` by BadCrcCause: shifted, collision, noise.
void ExpectCauses(const BadCrcCauseCounts& got, const BadCrcCauseCounts& expected) {
  for (const BadCrcCause cause :
       {BadCrcCause::kShifted, BadCrcCause::kCollision, BadCrcCause::kNoise})
    EXPECT_EQ(got[cause], expected[cause]) << NameOf(cause).key;
}

// A 60-second demo run: the other master's burst began as quorl polled,
// three times. Each reply is the tail of the other master's exchange, then
// the start of the polled device's reply, whose rest came as listening reads.
TEST(FixtureLogTest, RepliesCaughtInAnotherMastersBurstAreCollisions) {
  const Summary s = SummarizeFixture("collision_demo.log");
  ASSERT_EQ(s.conflicts.size(), 3U);
  EXPECT_EQ(s.commands.at(0x0142).badCrc, 2);
  ExpectCauses(Causes(s, 0x0142), {0, 2, 0});
  // The last one's conflict was logged a second after its reply (23:34:28).
  EXPECT_EQ(s.conflicts[2].start, FixtureAt("23:34:29"));
  EXPECT_EQ(s.commands.at(0x0146).badCrc, 1);
  ExpectCauses(Causes(s, 0x0146), {0, 1, 0});
  for (const auto& [key, c] : s.commands)
    if (key != 0x0142 && key != 0x0146) {
      EXPECT_EQ(c.badCrc, 0) << key;
      ExpectCauses(c.badCrcCauses, {});
    }
}

// The same log without its conflict lines: the bytes alone show each of the
// three replies shifted, the frame from the polled address on checking with
// the listening bytes after it.
TEST(FixtureLogTest, TheCollidedRepliesHoldTheirFrameFurtherIn) {
  std::istringstream in(test::ReadFile(test::Fixture("collision_demo.log")));
  SummaryBuilder builder;
  for (std::string line; std::getline(in, line);)
    if (line.find("冲突") == std::string::npos)
      builder.OnLine(line);
  const Summary s = builder.Finish();
  EXPECT_TRUE(s.conflicts.empty());
  ExpectCauses(Causes(s, 0x0142), {2, 0, 0});
  ExpectCauses(Causes(s, 0x0146), {1, 0, 0});
}

// A quiet bus with noise between polls: device 1's reply to 0142 came behind
// two stray bytes, its last two bytes as a listening read; device 2's reply to
// 0243 has one byte changed.
TEST(FixtureLogTest, AShiftedReplyAndNoiseWithNoOtherMaster) {
  const Summary s = SummarizeFixture("shift_and_noise.log");
  EXPECT_TRUE(s.conflicts.empty());
  EXPECT_EQ(s.commands.at(0x0142).Count(PollOutcome::kFull), 1);
  ExpectCauses(Causes(s, 0x0142), {1, 0, 0});
  ExpectCauses(Causes(s, 0x0243), {0, 0, 1});
  std::int64_t bad = 0;
  for (const auto& [key, c] : s.commands)
    bad += c.badCrc;
  EXPECT_EQ(bad, 2);
}

}  // namespace
}  // namespace report
