#pragma once

#include <chrono>

#include "quorl/cmdtable.h"

namespace quorl {

// The times the two workers run by. The program uses kProgramTimings alone;
// tests pass shorter ones so that a run of many polls takes little time.
struct Timings {
  std::chrono::nanoseconds tick = std::chrono::seconds(2);       // poll period
  std::chrono::nanoseconds replyTimeout = txRecvTimeout;         // time allowed for a reply
  std::chrono::nanoseconds clearTime = std::chrono::seconds(1);  // quiet time that ends a conflict
};

inline constexpr Timings kProgramTimings{};

}  // namespace quorl
