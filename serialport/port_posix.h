#pragma once

#include <string>

#include "serialport/port.h"
#include "serialport/posix_driver.h"

namespace serialport::detail {

// openPortStream with the driver calls to use, which must outlive the stream,
// and the folder of the UUCP lock files (the program's is kUucpLockFolder):
// tests see through the calls what a pseudo-terminal refuses, and keep their
// lock files in a folder of their own.
OpenResult OpenPosixPort(const PortConfig& config, const DriverCalls& driver,
                         const std::string& lockFolder);

}  // namespace serialport::detail
