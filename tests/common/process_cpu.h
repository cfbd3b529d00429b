#pragma once

#include <sys/types.h>

namespace fixtures {

// CPU time of all threads of a process in seconds, from the scheduler's own
// count (which timer ticks do not round); 0 once the process has gone.
double ProcessCpuSeconds(pid_t pid);

}  // namespace fixtures
