#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serialport/device.h"
#include "support/error.h"

// The rules of opening and reading that are the same on every platform.
namespace serialport::detail {

// The time limit of one Read: the configured timeout in whole milliseconds,
// truncated, and at least one; at most what every platform's wait can be
// given (about 24 days), which keeps deadlines far from overflow.
std::chrono::milliseconds ReadTimeoutOf(std::chrono::nanoseconds readTimeout);

// A line speed must be positive; the error names the device as it was opened.
support::Error CheckBaud(std::string_view device, std::int32_t baud);

// The failed open of a port that no device has, in the one text every
// platform gives it, whatever the system's own words.
DeviceOpenResult PortMissing();

// How long a Write of `bytes` may take at `baud`: the bytes' time on the wire
// (ten bit periods each: start, eight data, stop), rounded up to the
// millisecond, and one second more for the driver and the far end; capped
// like the read timeout.
std::chrono::milliseconds WriteTimeLimit(std::size_t bytes, std::int32_t baud);

// The error of a write that ran past its `limit`; the device names itself.
support::Error WriteTimedOut(std::string_view device, std::chrono::milliseconds limit);

}  // namespace serialport::detail
