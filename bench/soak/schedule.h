#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

using std::chrono::milliseconds;

// When each fault comes in a run of `length`. The long run has the faults of a
// bad site (the adapter pulled out every few minutes for a few seconds, the
// second master in bursts, noise, a device out for a minute now and then, the
// log copied away and emptied every half hour); a short run compresses every
// interval so that each check still happens at least once.
struct Schedule {
  milliseconds length{0};
  milliseconds unplugEvery{0};
  milliseconds unplugFor{0};
  milliseconds burstEvery{0};
  milliseconds burstLength{0};
  milliseconds burstGap{0};
  milliseconds noiseEvery{0};
  std::uint8_t outageDevice = 2;
  milliseconds outageEvery{0};
  milliseconds outageFor{0};
  milliseconds truncateEvery{0};
  // Memory and threads are compared with their values this long into the run:
  // the follower's lists fill and its timeline coarsens until then, by design.
  milliseconds settle{0};
  milliseconds sampleEvery{0};
};

Schedule ScheduleFor(milliseconds length);

// bussim's options for the faults of `schedule` (the port's options apart).
std::vector<std::string> SimulatorFaultOptions(const Schedule& schedule, std::uint32_t seed);

// The schedule in a line of words.
std::string ScheduleText(const Schedule& schedule);

}  // namespace soak
