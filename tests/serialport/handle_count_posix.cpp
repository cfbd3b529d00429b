#include <dirent.h>

#include "tests/serialport/handle_count.h"

namespace port_test {

std::int64_t OpenHandleCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return -1;
  std::int64_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  ::closedir(dir);
  return count - 1;  // not the one reading the folder
}

}  // namespace port_test
