/*
 * Turns clock times into local-time text, one form with zone and optional fraction, one plain for
 * log lines. Both cut the time down to whole seconds, have LocalTimeOf turn those into date and
 * time fields, and format the fields. The fraction takes no part in that conversion and goes back
 * in as text before the zone.
 */
#include "support/time_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "support/local_time.h"

namespace support {
namespace {

using std::chrono::sys_seconds;

// Whole seconds since the epoch (rounded down) and the nanoseconds past them.
std::pair<sys_seconds, std::int64_t> SplitSeconds(std::chrono::system_clock::time_point t) {
  // Floor, unlike a cast towards zero, keeps the fraction from going negative before 1970: -0.25 s
  // becomes -1 s and 750,000,000 ns.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(t - whole);
  return {whole, fraction.count()};
}

std::string ZoneText(std::chrono::seconds offset) {
  if (offset.count() == 0)
    return "Z";
  const char sign = offset.count() < 0 ? '-' : '+';
  // The sign is taken off first so that both parts divide as positive numbers: -12600 s gives 210
  // minutes and "-03:30".
  const long long minutes = (offset.count() < 0 ? -offset.count() : offset.count()) / 60;
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

int Year(const LocalTime& local) {
  return static_cast<int>(local.date.year());
}
unsigned Month(const LocalTime& local) {
  return static_cast<unsigned>(local.date.month());
}
unsigned Day(const LocalTime& local) {
  return static_cast<unsigned>(local.date.day());
}

}  // namespace

std::string Rfc3339(std::chrono::system_clock::time_point t, bool withFraction) {
  const auto [secs, frac] = SplitSeconds(t);
  const LocalTime local = LocalTimeOf(secs);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", Year(local), Month(local),
                                Day(local), local.hour, local.minute, local.second);
  if (withFraction && frac != 0) {
    // Padding to nine digits keeps the leading zeros: 5 ms is "005000000", then "005". As the
    // fraction is not 0, the loop has a digit to stop at.
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0')
      digits.pop_back();
    out += "." + digits;
  }
  return out + ZoneText(local.offset);
}

std::string LogStamp(std::chrono::system_clock::time_point t) {
  const LocalTime local = LocalTimeOf(SplitSeconds(t).first);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", Year(local), Month(local), Day(local),
                     local.hour, local.minute, local.second);
}

}  // namespace support
