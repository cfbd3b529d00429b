#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace serialport::detail {

// When a process started and when the system booted, both on the wall clock
// as it reads now. The boot time is in whole seconds and moves when the clock
// is set, so a start time is only as good as that.
struct ProcessStart {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point booted;
};

// Nothing where the system does not tell (only Linux does, through /proc) or
// where the process cannot be seen (hidden, in another PID namespace, gone).
std::optional<ProcessStart> ProcessStartTime(pid_t pid);

}  // namespace serialport::detail
