/*
 * Drives a Ticker with made-up times passed into each call, so no test waits for a real clock. The
 * ticker holds the earliest tick not yet taken; TryTake hands it over once it is due and moves Due
 * to the first point of the period grid after the moment of the call.
 */
#include "support/ticker.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using support::Ticker;

const Ticker::SteadyTime kStart{1000s};
const Ticker::WallTime kWallNow{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}};

struct TakeCase {
  const char* name;
  std::chrono::milliseconds takeAt;   // after start; period 2 s
  std::chrono::milliseconds tickDue;  // after start
  std::chrono::milliseconds nextDue;  // after start
};

class TickerTake : public testing::TestWithParam<TakeCase> {};

TEST_P(TickerTake, HoldsOneTickAndDropsThoseThatFallDueMeanwhile) {
  const TakeCase& c = GetParam();
  Ticker ticker(2s, kStart);
  const auto tick = ticker.TryTake(kStart + c.takeAt, kWallNow);
  ASSERT_TRUE(tick.has_value());
  EXPECT_EQ(tick->due, kStart + c.tickDue);
  // Stamped with its own due time: earlier than now by as long as it waited.
  EXPECT_EQ(tick->wall, kWallNow - (c.takeAt - c.tickDue));
  // Taken at 9100 ms, the tick of 2000 ms comes out, those of 4, 6 and 8 s are dropped, and the
  // next is due at 10 s rather than 11.1 s: lateness does not shift the grid.
  EXPECT_EQ(ticker.Due(), kStart + c.nextDue);
}

INSTANTIATE_TEST_SUITE_P(
    Ticker, TickerTake,
    testing::Values(TakeCase{"OnTime", 2000ms, 2000ms, 4000ms},
                    TakeCase{"SlightlyLate", 2500ms, 2000ms, 4000ms},
                    TakeCase{"JustBeforeTheNext", 3999ms, 2000ms, 4000ms},
                    // The tick of 4 s fell due while the first one was pending.
                    TakeCase{"AtTheNextDue", 4000ms, 2000ms, 6000ms},
                    TakeCase{"SeveralDropped", 9100ms, 2000ms, 10000ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ticker, NothingBeforeTheFirstPeriodHasPassed) {
  Ticker ticker(2s, kStart);
  EXPECT_EQ(ticker.Due(), kStart + 2s);
  EXPECT_FALSE(ticker.TryTake(kStart, kWallNow));
  EXPECT_FALSE(ticker.TryTake(kStart + 2s - 1ns, kWallNow));
  EXPECT_EQ(ticker.Due(), kStart + 2s);  // asking does not use it up
}

TEST(Ticker, TakenTickIsGoneUntilTheNextFallsDue) {
  Ticker ticker(2s, kStart);
  ASSERT_TRUE(ticker.TryTake(kStart + 2s, kWallNow));
  // The same moment again yields nothing, because the first call has already moved the due time to
  // 4 s.
  EXPECT_FALSE(ticker.TryTake(kStart + 2s, kWallNow));
  EXPECT_FALSE(ticker.TryTake(kStart + 4s - 1ns, kWallNow));
  const auto next = ticker.TryTake(kStart + 4s, kWallNow);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->due, kStart + 4s);
}

TEST(Ticker, ZeroPeriodIsTakenAsOneNanosecond) {
  Ticker ticker(0ns, kStart);
  EXPECT_EQ(ticker.Due(), kStart + 1ns);
  ASSERT_TRUE(ticker.TryTake(kStart + 10ns, kWallNow));
  // With a period of 1 ns, the call at 10 ns hands over the tick of 1 ns and drops those up to 10
  // ns.
  EXPECT_EQ(ticker.Due(), kStart + 11ns);
}

}  // namespace
