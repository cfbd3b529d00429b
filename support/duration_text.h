#pragma once

#include <chrono>
#include <string>

namespace support {

// Duration text: "0s", "5ms", "100ms", "1.5µs", "1.001s", "1m0s", "2h3m4.5s";
// negative values carry a leading minus.
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace support
