// The recent counts the live board shows over its windows: seconds let go
// once older than the longest window, a poll counted in its own second though
// it closed later, and the time in conflict shared out among the days.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/board/board_figures.h"
#include "report/summary/recent_counts.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using std::chrono::seconds;

struct WindowCase {
  const char* name;
  std::vector<std::int64_t> reads;  // the seconds of one read each, in the order read
  std::int64_t now;
  seconds window;
  std::int64_t expected;
  std::size_t kept;  // seconds still kept after the reads
};

class RecentWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(RecentWindowTest, CountsTheWindowUpToNow) {
  const WindowCase& c = GetParam();
  RecentCounts recent;
  for (const std::int64_t second : c.reads)
    recent.AddRead(second, 3, false);
  const TimelineBucket counts = recent.Over(c.now, c.window);
  EXPECT_EQ(counts.reads, c.expected);
  EXPECT_EQ(counts.readBytes, 3 * c.expected);
  EXPECT_EQ(recent.SecondsKept(), c.kept);
}

const WindowCase kWindowCases[] = {
    {"TheLastMinute", {0, 1, 59, 60, 61, 61}, 61, seconds(60), 4, 5},
    {"ALogYoungerThanTheWindow", {0, 3}, 5, seconds(600), 2, 2},
    {"TenMinutesRollOver", {0, 1, 599, 600, 601}, 601, seconds(600), 3, 3},
    {"NothingNewForAWhile", {0, 10, 20}, 615, seconds(600), 1, 3},
    {"AWindowLongerThanKeptIsCut", {0, 700}, 700, seconds(3600), 1, 1},
    {"ThousandsOfSecondsKeepTenMinutes",
     [] {
       std::vector<std::int64_t> all;
       for (std::int64_t s = 0; s < 5000; ++s)
         all.push_back(s);
       return all;
     }(),
     4999, seconds(60), 60, 600},
};
INSTANTIATE_TEST_SUITE_P(Cases, RecentWindowTest, testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecentCountsTest, APollClosedLaterCountsInItsOwnSecond) {
  RecentCounts recent;
  recent.AddRead(10, 2, false);
  recent.AddRead(12, 2, false);
  recent.AddPoll(9, 1, PollOutcome::kFull);   // before the first second kept
  recent.AddPoll(11, 1, PollOutcome::kNone);  // between two
  recent.AddPoll(12, 1, PollOutcome::kFull);
  recent.AddPoll(12 - RecentCounts::kSpan.count(), 1, PollOutcome::kFull);  // too old: let go
  const auto polls = [&](std::int64_t now, std::int64_t window) {
    const TimelineBucket b = recent.Over(now, seconds(window));
    const auto found = b.polls.find(1);
    return found == b.polls.end() ? OutcomeCounts{} : found->second;
  };
  EXPECT_EQ(Sent(polls(12, 1)), 1);
  EXPECT_EQ(Sent(polls(12, 2)), 2);
  EXPECT_EQ(Answered(polls(12, 2)), 1);
  EXPECT_EQ(Sent(polls(12, 4)), 3);
  EXPECT_EQ(Answered(polls(12, 600)), 2);
  EXPECT_EQ(recent.SecondsKept(), 4U);
}

TEST(RecentCountsTest, TimeInConflictIsSharedAmongTheDaysItSpans) {
  const LogTime day1 = test::At("00:00:00");
  const LogTime day2 = day1 + 86400;
  const LogTime day3 = day2 + 86400;
  RecentCounts recent;
  recent.AddConflictTime(day1 + 3600, day1 + 3660);
  recent.AddConflictTime(day2 - 60, day2 + 90);  // over midnight
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day1 + 43200), 60 + 60);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day2), 90);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day3), 0);
  // Two days and more: the last two days are kept, the first let go.
  recent.AddConflictTime(day2 + 43200, day3 + 100);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day1), 0);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day2), 90 + 43200);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day3), 100);
  // A conflict of weeks counts on the last two days only.
  RecentCounts weeks;
  weeks.AddConflictTime(day1 - std::int64_t{30} * 86400, day3 + 100);
  EXPECT_EQ(weeks.ConflictSecondsOnDayOf(day1), 0);
  EXPECT_EQ(weeks.ConflictSecondsOnDayOf(day2), 86400);
  EXPECT_EQ(weeks.ConflictSecondsOnDayOf(day3), 100);
  // A conflict whose end is before its start (the clock set back) is no time.
  recent.AddConflictTime(day3 + 500, day3 + 400);
  EXPECT_EQ(recent.ConflictSecondsOnDayOf(day3), 100);
}

// The board's "today" turns at midnight: yesterday's conflicts drop out, and
// the one under way counts from midnight.
TEST(RecentCountsTest, TheBoardsDayTurnsAtMidnight) {
  SummaryBuilder builder;
  for (const char* line : {"23:00:00 串口多主机并发冲突", "23:10:00 冲突解除",
                           "23:59:00 串口多主机并发冲突", "23:59:30 try..."})
    builder.OnLine(std::string("2026/12/15 ") + line);
  const Summary s = builder.SoFar();
  const LogTime midnight = test::At("00:00:00") + 86400;
  const auto today = [&](LogTime now) {
    return BoardFromSummary(s, {"quorl.log", now, now - *s.last}).conflicts.secondsToday;
  };
  EXPECT_EQ(today(midnight - 1), 600 + 59);
  EXPECT_EQ(today(midnight + 10), 10);
}

}  // namespace
}  // namespace report
