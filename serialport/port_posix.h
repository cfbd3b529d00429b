#pragma once

#include "serialport/port.h"
#include "serialport/posix_driver.h"

namespace serialport::detail {

// openPortStream with the driver calls to use, which must outlive the stream:
// tests see through them what a pseudo-terminal refuses.
OpenResult OpenPosixPort(const PortConfig& config, const DriverCalls& driver);

}  // namespace serialport::detail
