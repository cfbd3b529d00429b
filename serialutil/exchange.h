#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "serialport/port.h"

namespace serialutil {

using serialport::IoResult;
using serialport::PortStream;

// Collects bytes into `buf` until it is full, a read fails or `timeout` has
// passed (tested between reads only). Never reports an error.
IoResult Recv(PortStream& sp_rw, std::span<std::uint8_t> buf, std::chrono::nanoseconds timeout);

// Drains stray input (logging "Warn.Lj:" per read), writes `req`, then
// collects exactly res.size() bytes, all within one `timeout`. An empty `res`
// only sends.
IoResult SendAndRecv(PortStream& tx, std::span<const std::uint8_t> req, std::span<std::uint8_t> res,
                     std::chrono::nanoseconds timeout);

}  // namespace serialutil
