// POSIX systems other than Linux: no portable way to learn when a process
// started, so a live lock owner is always taken at its word.
#include "serialport/process_start.h"

namespace serialport::detail {

std::optional<ProcessStart> ProcessStartTime(pid_t) {
  return std::nullopt;
}

}  // namespace serialport::detail
