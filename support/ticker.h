#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace support {

// A periodic ticker that holds at most one pending tick. Ticks fall due at
// start + k * period (k >= 1); one that falls due while another is pending is
// dropped, not made up. It has no thread: a waiter sleeps until Due() (for
// instance with Select::At) and then takes the tick.
class Ticker {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  struct Tick {
    SteadyTime due;  // when it fell due
    WallTime wall;   // the wall-clock time it was issued at, its due time
  };

  // A period below 1 ns is taken as 1 ns.
  explicit Ticker(std::chrono::nanoseconds period,
                  SteadyTime start = std::chrono::steady_clock::now())
      : period_(std::max(period, std::chrono::nanoseconds(1))), due_(start + period_) {}

  // When the pending tick fell or falls due.
  SteadyTime Due() const { return due_; }

  // Takes the pending tick, or nothing when it is not due at `now`. The next
  // tick is then the first one due after `now`; those in between were dropped.
  // The tick's wall time is its due time on the wall clock: a tick that waited
  // carries a time earlier than the moment it was taken.
  std::optional<Tick> TryTake(SteadyTime now = std::chrono::steady_clock::now(),
                              WallTime wallNow = std::chrono::system_clock::now()) {
    if (now < due_)
      return std::nullopt;
    const auto late = now - due_;
    Tick tick{due_, wallNow - std::chrono::duration_cast<WallTime::duration>(late)};
    due_ += (late / period_ + 1) * period_;
    return tick;
  }

 private:
  std::chrono::nanoseconds period_;
  SteadyTime due_;
};

}  // namespace support
