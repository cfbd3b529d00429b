#pragma once

#include "bench/soak/check_row.h"
#include "bench/soak/quorl_log.h"

namespace soak {

// The rhythm held: the FixRead: ticks lie on one 2-second grid, also while
// the port is away (their writes fail then), with gaps only while a conflict
// pauses polling.
CheckRow CheckRhythm(const QuorlLog& log);

// How far a tick may lie from its place on the grid: the ticker's thread
// woken late on a busy machine.
inline constexpr double kTickSlackSeconds = 0.25;

}  // namespace soak
