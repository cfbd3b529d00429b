/*
 * Splits off the sign, then prints the unsigned magnitude in ns, µs or ms below one second and in
 * hours, minutes and seconds from there up, by integer division alone, so no digit is rounded.
 */
#include "support/duration_text.h"

#include <fmt/format.h>

#include <cstdint>

namespace support {
namespace {

// "1.500" style: the integer part, then the fraction with trailing zeros dropped.
std::string WithFraction(std::uint64_t value, std::uint64_t unit, int digits) {
  std::string out = std::to_string(value / unit);
  std::uint64_t frac = value % unit;
  if (frac == 0)
    return out;
  // Padding to `digits` keeps the leading zeros: 1005 over 1000 leaves 5, printed as 1.005 and not
  // 1.5. `digits` must equal the number of zeros in `unit`.
  std::string fracText = fmt::format("{:0{}}", frac, digits);
  while (fracText.back() == '0')
    fracText.pop_back();
  return out + "." + fracText;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0)
    return "0s";
  // Negate in unsigned arithmetic so the most negative value has a magnitude too.
  const std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string sign = n < 0 ? "-" : "";
  if (u < 1'000)
    return sign + std::to_string(u) + "ns";
  if (u < 1'000'000)
    return sign + WithFraction(u, 1'000, 3) + "\u00b5s";
  if (u < 1'000'000'000)
    return sign + WithFraction(u, 1'000'000, 6) + "ms";

  const std::uint64_t totalSeconds = u / 1'000'000'000;
  std::string out =
      WithFraction(totalSeconds % 60 * 1'000'000'000 + u % 1'000'000'000, 1'000'000'000, 9) + "s";
  const std::uint64_t totalMinutes = totalSeconds / 60;
  if (totalMinutes > 0) {
    // Built from the right, so zero minutes stay once there are hours: 3600 seconds give 0s, then
    // 0m0s, then 1h0m0s.
    out = std::to_string(totalMinutes % 60) + "m" + out;
    if (totalMinutes >= 60)
      out = std::to_string(totalMinutes / 60) + "h" + out;
  }
  return sign + out;
}

}  // namespace support
