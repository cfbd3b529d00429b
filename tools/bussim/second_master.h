#pragma once

#include <chrono>
#include <cstddef>

#include "support/bytes.h"
#include "tools/bussim/assembler.h"

namespace bussim {

// When another master talks: bursts of one command every `gap`, each burst
// `burst` long, a burst beginning every `period`, the first `start` after launch.
struct MasterSchedule {
  std::chrono::nanoseconds start = std::chrono::seconds(10);
  std::chrono::nanoseconds period = std::chrono::seconds(20);
  std::chrono::nanoseconds burst = std::chrono::seconds(4);
  std::chrono::nanoseconds gap = std::chrono::milliseconds(400);
};

// A second master that sends the same sixteen fixed-read commands a poller
// sends (addresses 1 and 2 alternating for each function 0x40..0x47), in that
// order, on its schedule.
class SecondMaster {
 public:
  SecondMaster(MasterSchedule schedule, SteadyTime origin);

  SteadyTime Due() const { return due_; }

  // The command due now; the next one falls due on the schedule. Sends that a
  // late caller missed are skipped, not made up.
  support::Bytes Take(SteadyTime now);

 private:
  void Advance();

  MasterSchedule schedule_;
  SteadyTime burstStart_;
  SteadyTime due_;
  std::size_t next_ = 0;
};

}  // namespace bussim
