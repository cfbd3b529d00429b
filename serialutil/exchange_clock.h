#pragma once

// Internal to serialutil and its tests: the clocks behind the exchanges'
// deadlines, so a test can fix the time a timeout text reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "serialport/port.h"

namespace serialutil::detail {

// The steady clock times the deadline; the wall clock only names the moment
// the deadline expired.
struct ExchangeClock {
  std::function<std::chrono::steady_clock::time_point()> steadyNow;
  std::function<std::chrono::system_clock::time_point()> wallNow;

  static const ExchangeClock& System();
};

serialport::IoResult Recv(serialport::PortStream& sp_rw, std::span<std::uint8_t> buf,
                          std::chrono::nanoseconds timeout, const ExchangeClock& clock);

serialport::IoResult SendAndRecv(serialport::PortStream& tx, std::span<const std::uint8_t> req,
                                 std::span<std::uint8_t> res, std::chrono::nanoseconds timeout,
                                 const ExchangeClock& clock);

}  // namespace serialutil::detail
