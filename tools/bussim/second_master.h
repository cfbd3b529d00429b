#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>

#include "support/bytes.h"
#include "tools/bussim/line_timing.h"

namespace bussim {

// When another master talks: bursts of one command every `gap`, each burst
// `burst` long, a burst beginning every `period`, the first `start` after launch.
// Each command leaves up to `jitter` late, at random: a master with its own
// clock never keeps step with the listener's reads, so their phase wanders.
struct MasterSchedule {
  std::chrono::nanoseconds start = std::chrono::seconds(10);
  std::chrono::nanoseconds period = std::chrono::seconds(20);
  std::chrono::nanoseconds burst = std::chrono::seconds(4);
  std::chrono::nanoseconds gap = std::chrono::milliseconds(400);
  std::chrono::nanoseconds jitter = std::chrono::milliseconds(50);
};

// A second master that sends the same sixteen fixed-read commands a poller
// sends (addresses 1 and 2 alternating for each function 0x40..0x47), in that
// order, on its schedule.
class SecondMaster {
 public:
  SecondMaster(MasterSchedule schedule, SteadyTime origin, std::uint32_t seed);

  SteadyTime Due() const { return due_ + late_; }

  // The burst of the command due next: its number, from 1, and when it began.
  std::uint64_t Burst() const { return burst_; }
  SteadyTime BurstStart() const { return burstStart_; }
  std::chrono::nanoseconds BurstLength() const { return schedule_.burst; }

  // The command due now; the next one falls due on the schedule. Sends that a
  // late caller missed are skipped, not made up.
  support::Bytes Take(SteadyTime now);

 private:
  void Advance();
  void DrawLateness();

  MasterSchedule schedule_;
  SteadyTime burstStart_;
  std::uint64_t burst_ = 1;
  SteadyTime due_;  // on the schedule
  std::chrono::nanoseconds late_{0};
  std::size_t next_ = 0;
  std::mt19937 random_;
};

}  // namespace bussim
