#include "serialport/port_rules.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace serialport::detail {

std::chrono::milliseconds ReadTimeoutOf(std::chrono::nanoseconds readTimeout) {
  using std::chrono::milliseconds;
  const auto ms = std::chrono::duration_cast<milliseconds>(readTimeout);
  return std::clamp(ms, milliseconds{1}, milliseconds{std::numeric_limits<std::int32_t>::max()});
}

support::Error CheckBaud(std::string_view device, std::int32_t baud) {
  if (baud > 0)
    return {};
  return support::Error(
      fmt::format("open {}: invalid baud rate {}, it must be positive", device, baud));
}

}  // namespace serialport::detail
