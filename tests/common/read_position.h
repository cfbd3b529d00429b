#pragma once

#include <sys/types.h>

#include <string>

namespace fixtures {

// How far a process has read the file that `path` names now, from what Linux
// shows of its descriptors (/proc); -1 when it does not hold that file open.
long long ReadPosition(pid_t pid, const std::string& path);

}  // namespace fixtures
