#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/soak/check_row.h"
#include "bench/soak/quorl_log.h"

namespace soak {

// A process as /proc shows it at one moment.
struct Sample {
  Micros t = 0;
  std::uint64_t residentKiB = 0;
  int descriptors = 0;
  int threads = 0;
  double cpuSeconds = 0;
};

struct SampledProcess {
  std::string name;
  std::vector<Sample> samples;
  std::uint64_t residentMarginKiB = 0;  // how much more it may hold at the end
  // Whether a sample counts: quorl's only while it has its port, which it
  // lets go while the adapter is out.
  bool onlyWithPort = false;
};

// Flat: descriptors and threads at the end exactly as at the first sample
// after `settledAt`, resident memory within the stated margin of it.
CheckRow CheckFlat(const std::vector<SampledProcess>& processes, const QuorlLog& log,
                   Micros settledAt);

// Whether quorl held its port at `t` and went on holding it for a while after
// (a sample taken as the port went would count one descriptor less).
bool HeldPortAt(const QuorlLog& log, Micros t);

}  // namespace soak
