#pragma once

#include <chrono>
#include <cstdint>

namespace report {

// How long a followed log has been quiet: whole seconds of this machine's
// steady clock since it last grew. The follower measures it from the bytes it
// reads (a poll's reply window passes on it), the board from the lines.
class QuietTime {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QuietTime(Clock::time_point start = Clock::now()) : grew_(start) {}

  void Grew(Clock::time_point at) { grew_ = at; }
  std::int64_t SecondsAt(Clock::time_point now) const {
    return std::chrono::floor<std::chrono::seconds>(now - grew_).count();
  }

 private:
  Clock::time_point grew_;
};

}  // namespace report
