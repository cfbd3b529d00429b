#include "serialport/port_rules.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace serialport::detail {

namespace {

using std::chrono::milliseconds;

// What every platform's wait can be given (about 24 days), which keeps
// deadlines far from overflow.
constexpr milliseconds kLongestWait{std::numeric_limits<std::int32_t>::max()};

}  // namespace

milliseconds ReadTimeoutOf(std::chrono::nanoseconds readTimeout) {
  const auto ms = std::chrono::duration_cast<milliseconds>(readTimeout);
  return std::clamp(ms, milliseconds{1}, kLongestWait);
}

support::Error CheckBaud(std::string_view device, std::int32_t baud) {
  if (baud > 0)
    return {};
  return support::Error(
      fmt::format("open {}: invalid baud rate {}, it must be positive", device, baud));
}

DeviceOpenResult PortMissing() {
  return {nullptr, support::Error(std::string(kPortNotExistText)), true};
}

milliseconds WriteTimeLimit(std::size_t bytes, std::int32_t baud) {
  constexpr milliseconds kGrace{1000};
  constexpr std::uint64_t kMsPerByteAtOneBaud = 10'000;  // ten bit periods a byte, in ms
  if (baud <= 0)
    return kGrace;  // no device runs at such a rate; its open refuses it
  const auto rate = static_cast<std::uint64_t>(baud);
  // In two parts, so that no byte count can overflow the product.
  const std::uint64_t whole = bytes / rate;
  const std::uint64_t rest = bytes % rate;
  const auto cap = static_cast<std::uint64_t>((kLongestWait - kGrace).count());
  if (whole > cap / kMsPerByteAtOneBaud)
    return kLongestWait;
  const std::uint64_t wire =
      whole * kMsPerByteAtOneBaud + (rest * kMsPerByteAtOneBaud + rate - 1) / rate;
  return kGrace + milliseconds{static_cast<std::int64_t>(std::min(wire, cap))};
}

support::Error WriteTimedOut(std::string_view device, milliseconds limit) {
  return support::Error(fmt::format(
      "write {}: timed out after {} ms, the port stopped taking bytes; what it did not send "
      "is discarded",
      device, limit.count()));
}

}  // namespace serialport::detail
