/*
 * Resolves the path, finds the process's descriptor whose /proc link names the same file, and
 * takes its offset from fdinfo.
 */
#include "tests/common/read_position.h"

#include <filesystem>
#include <fstream>

namespace fixtures {

long long ReadPosition(pid_t pid, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  if (ec)
    return -1;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    // Linux adds " (deleted)" to the link of a removed file, so a descriptor on it does not match.
    if (std::filesystem::read_symlink(entry.path(), ec) != file)
      continue;
    std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    long long pos = -1;
    if (info >> key >> pos && key == "pos:")
      return pos;
  }
  return -1;
}

}  // namespace fixtures
