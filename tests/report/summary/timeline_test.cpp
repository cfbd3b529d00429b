// The counts by time: bounded buckets that coarsen and keep every count.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "report/summary/timeline.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using test::At;

// One poll and one read a minute, over three times as many minutes as there may be buckets, force
// merging; the sums over the merged buckets must then equal what went in.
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
    // at() throws for a bucket without polls of address 1.
    polls += bucket.polls.at(1)[static_cast<std::size_t>(PollOutcome::kFull)];
    bytes += bucket.readBytes;
    foreign += bucket.foreignReads;
  }
  EXPECT_EQ(polls, kMinutes);
  EXPECT_EQ(bytes, 5 * kMinutes);
  // Even minutes from 0 number half of kMinutes only when it is even, so kMaxBuckets must be even.
  EXPECT_EQ(foreign, kMinutes / 2);
}

}  // namespace
}  // namespace report
