/*
 * Adds up the first number of each thread's schedstat under /proc, its time on a CPU in
 * nanoseconds, as seconds.
 */
#include "tests/common/process_cpu.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace fixtures {

double ProcessCpuSeconds(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  if (DIR* tasks = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      // A thread that ended after it was listed adds nothing.
      if (stat >> ns)
        seconds += ns / 1e9;
    }
    ::closedir(tasks);
  }
  return seconds;
}

}  // namespace fixtures
