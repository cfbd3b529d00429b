#pragma once

#include <chrono>

namespace support {

// A periodic ticker that holds at most one pending tick. Ticks fall due at
// start + k * period; one that falls due while another is pending is dropped,
// not made up. It has no thread: a waiter sleeps until Due() and then takes it.
class Ticker {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  struct Tick {
    SteadyTime due;  // when it fell due
    WallTime wall;   // the wall-clock time it was issued at
  };

  explicit Ticker(std::chrono::nanoseconds period,
                  SteadyTime start = std::chrono::steady_clock::now())
      : period_(period), due_(start + period) {}

  SteadyTime Due() const { return due_; }

  // Takes the pending tick (`now` must not be before Due()). The next tick is
  // the first one that falls due after `now`; those in between were dropped.
  Tick Take(SteadyTime now = std::chrono::steady_clock::now()) {
    const auto wallNow = std::chrono::system_clock::now();
    Tick tick{due_, wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  now - due_)};
    const auto behind = (now - due_) / period_;
    due_ += (behind + 1) * period_;
    return tick;
  }

 private:
  std::chrono::nanoseconds period_;
  SteadyTime due_;
};

}  // namespace support
