#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace reliability {

// The resident set of a process in KiB (VmRSS in /proc/<pid>/status); 0 when
// it cannot be read, for instance once the process has gone.
inline std::uint64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace reliability
