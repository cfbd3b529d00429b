#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

// Time on the simulated line: the clock everything on the bus is timed by, and
// how long bytes and the silence between frames last at a baud rate.
namespace bussim {

using SteadyTime = std::chrono::steady_clock::time_point;

// One byte time at `baud`: ten bit times (start, eight data bits, stop).
inline std::chrono::nanoseconds ByteTime(std::int32_t baud) {
  return std::chrono::nanoseconds(10'000'000'000LL / std::max<std::int32_t>(baud, 1));
}

// Silence that ends a frame: 3.5 byte times, but not below 1.75 ms, the
// usual floor for fast lines.
inline std::chrono::nanoseconds FrameGap(std::chrono::nanoseconds byteTime) {
  return std::max<std::chrono::nanoseconds>(byteTime * 7 / 2, std::chrono::microseconds(1750));
}

}  // namespace bussim
