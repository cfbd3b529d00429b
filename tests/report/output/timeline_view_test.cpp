// The page's timeline cut into columns: their width for the span the log
// covers, the timeline's buckets and the spans (conflicts, the port away)
// shared out among them, the starts, and a night that crosses midnight.
#include "report/output/timeline_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>

#include "report/read/log_time.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using test::Stamp;

const LogTime kT = Stamp("2026/12/15 10:00:00");

// A timeline whose buckets have grown to `resolution` seconds: a timeline
// of at most four buckets given events that far apart.
Timeline CoarsenedTo(std::int64_t resolution) {
  Timeline timeline(4);
  for (std::int64_t i = 0; timeline.Resolution() < resolution; ++i)
    timeline.AddPoll(kT + i * resolution / 60, 1, PollOutcome::kFull);
  EXPECT_EQ(timeline.Resolution(), resolution);
  return timeline;
}

// The narrowest of the round widths (a second, two, five, ten, fifteen,
// thirty, a minute, two, five, ten, fifteen, thirty, an hour, two, three,
// six, twelve, a day, a week) that is more than a 720th of the span, so that
// 720 columns hold it however it falls on their bounds, and a whole number of
// the timeline's buckets.
TEST(TimelineViewTest, TheNarrowestRoundWidthThatHoldsTheSpan) {
  const struct {
    const char* what;
    std::int64_t span;  // seconds from the first line's to the last's, both counted
    std::int64_t resolution;
    std::int64_t width;
  } cases[] = {
      {"a minute and a half", 100, 1, 1},
      {"exactly 720 seconds", 720, 1, 2},
      {"an hour", 3600, 1, 10},
      {"a day", 86400, 1, 300},
      {"a week", 7 * 86400, 1, 900},
      {"thirty days", 30 * 86400, 1, 7200},
      {"two years", 730 * 86400, 1, 604800},
      {"a short log counted by the minute", 1000, 60, 60},
      {"a day counted by the hour", 86400, 3600, 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Summary s;
    s.timeline = c.resolution == 1 ? Timeline() : CoarsenedTo(c.resolution);
    s.earliest = kT;
    s.latest = kT + c.span - 1;
    const TimelineView view = BuildTimelineView(s);
    EXPECT_EQ(view.columnSeconds, c.width);
    EXPECT_LE(view.columns.size(), static_cast<std::size_t>(TimelineView::kMaxColumns));
    // Columns one width apart from the one that holds the first line, to the
    // one that holds the last.
    ASSERT_FALSE(view.columns.empty());
    EXPECT_LE(view.columns.front().start, *s.earliest);
    EXPECT_GT(view.columns.front().start + c.width, *s.earliest);
    EXPECT_LE(view.columns.back().start, *s.latest);
    EXPECT_GT(view.columns.back().start + c.width, *s.latest);
    for (std::size_t i = 1; i < view.columns.size(); ++i)
      ASSERT_EQ(view.columns[i].start - view.columns[i - 1].start, c.width) << i;
  }
}

TEST(TimelineViewTest, NoLineNoColumn) {
  EXPECT_TRUE(BuildTimelineView(Summary{}).columns.empty());
}

// Each bucket's counts go to the column its time falls in, none lost; the
// devices get a lane each, in order.
TEST(TimelineViewTest, EachBucketCountsInItsColumn) {
  Summary s;
  s.earliest = kT;
  s.latest = kT + 3599;  // an hour: ten-second columns
  s.timeline.AddPoll(kT, 1, PollOutcome::kFull);
  s.timeline.AddPoll(kT + 9, 1, PollOutcome::kNone);
  s.timeline.AddPoll(kT + 10, 2, PollOutcome::kShort);
  s.timeline.AddRead(kT + 3599, 7, true);
  s.timeline.AddBadReply(kT + 9, 1, BadCrcCause::kNoise);
  s.devices[2].address = 2;
  s.devices[1].address = 1;
  const TimelineView view = BuildTimelineView(s);
  ASSERT_EQ(view.columnSeconds, 10);
  ASSERT_EQ(view.columns.size(), 360U);
  const OutcomeCounts first = view.columns[0].counts.polls.at(1);
  EXPECT_EQ(first[PollOutcome::kFull], 1);
  EXPECT_EQ(first[PollOutcome::kNone], 1);
  EXPECT_EQ(view.columns[0].counts.badReplies.at(1)[BadCrcCause::kNoise], 1);
  EXPECT_EQ(view.columns[1].counts.polls.at(2)[PollOutcome::kShort], 1);
  EXPECT_EQ(view.columns[359].counts.readBytes, 7);
  EXPECT_EQ(view.columns[359].counts.foreignReads, 1);
  std::int64_t polls = 0;
  for (const TimelineColumn& column : view.columns)
    for (const auto& [address, counts] : column.counts.polls)
      polls += counts.Total();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(view.devices, (std::vector<std::uint8_t>{1, 2}));
}

// A night from 20:00 to 04:00: minute columns, and what crosses midnight is
// shared out on both sides of it.
TEST(TimelineViewTest, ASpanAcrossMidnightIsSharedOutOnBothSides) {
  Summary s;
  s.earliest = Stamp("2026/12/15 20:00:00");
  s.latest = Stamp("2026/12/16 04:00:00");
  s.startTimes = {Stamp("2026/12/15 20:00:00"), Stamp("2026/12/16 02:00:30")};
  // Another master from half a minute before midnight to half a minute after.
  s.conflicts.push_back({Stamp("2026/12/15 23:59:30"), Stamp("2026/12/16 00:00:30"), 60});
  // One with no end in the log, ended by the start at 02:00:30.
  s.conflicts.push_back({Stamp("2026/12/16 01:59:45"), std::nullopt, 0});
  // The port away from a minute before the log's end, still away at its end.
  s.portAway.push_back({Stamp("2026/12/16 03:59:00"), std::nullopt, 0});
  // The port away and back in the same second: one second of it.
  s.portAway.push_back({Stamp("2026/12/16 01:00:10"), Stamp("2026/12/16 01:00:10"), 0});
  const TimelineView view = BuildTimelineView(s);
  ASSERT_EQ(view.columnSeconds, 60);
  ASSERT_EQ(view.columns.size(), 481U);  // 20:00 to 04:00, both included
  const auto column = [&](const char* stamp) -> const TimelineColumn& {
    const std::size_t i = static_cast<std::size_t>((Stamp(stamp) - *s.earliest) / 60);
    EXPECT_EQ(view.columns.at(i).start, Stamp(stamp)) << stamp;
    return view.columns.at(i);
  };
  EXPECT_EQ(column("2026/12/15 23:59:00").conflictSeconds, 30);
  EXPECT_EQ(column("2026/12/15 23:59:00").conflictsBegun, 1);
  EXPECT_EQ(column("2026/12/16 00:00:00").conflictSeconds, 30);
  EXPECT_EQ(column("2026/12/16 00:00:00").conflictsBegun, 0);
  EXPECT_EQ(column("2026/12/16 01:59:00").conflictSeconds, 15);
  EXPECT_EQ(column("2026/12/16 02:00:00").conflictSeconds, 30);
  EXPECT_EQ(column("2026/12/16 02:01:00").conflictSeconds, 0);
  EXPECT_EQ(column("2026/12/16 03:59:00").awaySeconds, 60);
  EXPECT_EQ(column("2026/12/16 04:00:00").awaySeconds, 0);
  EXPECT_EQ(column("2026/12/16 01:00:00").awaySeconds, 1);
  EXPECT_EQ(column("2026/12/15 20:00:00").starts, 1);
  EXPECT_EQ(column("2026/12/16 02:00:00").starts, 1);
  const auto sum = [&](auto field) {
    return std::accumulate(view.columns.begin(), view.columns.end(), std::int64_t{0},
                           [&](std::int64_t n, const TimelineColumn& c) { return n + c.*field; });
  };
  EXPECT_EQ(sum(&TimelineColumn::conflictSeconds), 60 + 45);
  EXPECT_EQ(sum(&TimelineColumn::awaySeconds), 61);
  EXPECT_EQ(sum(&TimelineColumn::starts), 2);
}

}  // namespace
}  // namespace report
