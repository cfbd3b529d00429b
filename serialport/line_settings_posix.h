#pragma once

#include <cstdint>
#include <string>

#include "serialport/posix_driver.h"
#include "support/error.h"

namespace serialport::detail {

// Raw bytes both ways at `baud`, 8N1, no flow control, receiver on, modem
// status ignored; then DTR asserted and RTS dropped through `driver`. A device
// that refuses its modem lines (a pseudo-terminal, some adapters) is fine; one
// that fails them with EIO has no UART behind it and does not exist.
support::Error ApplyLineSettings(int fd, const std::string& path, std::int32_t baud,
                                 const DriverCalls& driver);

}  // namespace serialport::detail
