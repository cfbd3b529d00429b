#pragma once

#include <cstdint>
#include <string>

#include "support/error.h"

// Driver requests that differ between POSIX systems: one source per system,
// chosen in CMake (Linux needs termios2, whose headers clash with <termios.h>).
namespace serialport::detail {

// Sets a line speed that <termios.h> has no constant for, on top of the
// settings already applied to `fd`, and checks that the driver took it.
support::Error SetArbitraryBaud(int fd, const std::string& path, std::int32_t baud);

// Asks the driver to hand received bytes over at once instead of batching
// them; drivers without the feature are fine.
support::Error RequestLowLatency(int fd, const std::string& path);

}  // namespace serialport::detail
