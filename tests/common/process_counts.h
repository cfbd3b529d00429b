#pragma once

#include <sys/types.h>

namespace fixtures {

// Descriptors a process holds (/proc/<pid>/fd); -1 once it has gone.
int DescriptorsOf(pid_t pid);

// Threads a process runs (/proc/<pid>/task); -1 once it has gone.
int ThreadsOf(pid_t pid);

}  // namespace fixtures
