#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace report {

// A log stamp as a count of seconds, reckoned as if the local date and time
// were UTC. Stamps carry no zone, so this is what can be compared: the
// difference of two stamps is their difference on the wall clock.
using LogTime = std::int64_t;

// Lengths of time in the seconds of a LogTime.
inline constexpr std::int64_t kMinute = 60;
inline constexpr std::int64_t kHour = 3600;
inline constexpr std::int64_t kDay = 86400;

// "YYYY/MM/DD HH:MM:SS", exactly those 19 characters and a valid date.
std::optional<LogTime> ParseLogStamp(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS", the form of every time the report writes.
std::string IsoText(LogTime t);

// A duration for people: "45s", "3m 20s", "2h 5m", "3d 4h".
std::string DurationText(std::int64_t seconds);

// Floor division, for bucketing times before the epoch too.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace report
