/*
 * Counts the entries of a process's fd and task directories under /proc, which hold one entry per
 * open descriptor or thread.
 */
#include "tests/common/process_counts.h"

#include <dirent.h>

#include <string>

namespace fixtures {

namespace {

int EntriesOf(const std::string& dirPath) {
  DIR* dir = ::opendir(dirPath.c_str());
  if (dir == nullptr)
    return -1;
  int count = 0;
  // Skipping names with a leading dot leaves out "." and "..".
  while (const dirent* entry = ::readdir(dir))
    count += entry->d_name[0] != '.' ? 1 : 0;
  ::closedir(dir);
  return count;
}

}  // namespace

int DescriptorsOf(pid_t pid) {
  return EntriesOf("/proc/" + std::to_string(pid) + "/fd");
}

int ThreadsOf(pid_t pid) {
  return EntriesOf("/proc/" + std::to_string(pid) + "/task");
}

}  // namespace fixtures
