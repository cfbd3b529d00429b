#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "serialport/uucp_lock_posix.h"

namespace fixtures {

// The UUCP lock file of `devicePath` in `folder` (the system's by default),
// named as the terminal programs name it.
inline std::filesystem::path LockFileOf(
    const std::string& devicePath,
    const std::filesystem::path& folder = serialport::detail::kUucpLockFolder) {
  return folder / serialport::detail::UucpLockName(devicePath);
}

// Whether the system's lock folder takes lock files from this process.
inline bool SystemLockFolderWritable() {
  return ::access(std::string(serialport::detail::kUucpLockFolder).c_str(), W_OK) == 0;
}

// A lock file's text naming `pid`, as the terminal programs write it.
inline std::string LockFileText(pid_t pid) {
  const std::string digits = std::to_string(pid);
  return std::string(10 - std::min<std::size_t>(digits.size(), 10), ' ') + digits + "\n";
}

// The process id a lock file names; 0 when it names none or is not there.
inline pid_t LockFileOwner(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

// Waits until the lock file names `owner`; the last id it named.
inline pid_t AwaitLockFileOwner(const std::filesystem::path& file, pid_t owner,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t seen = LockFileOwner(file);
  while (seen != owner && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = LockFileOwner(file);
  }
  return seen;
}

// Waits until the lock file is gone; false when `timeout` passed first.
inline bool AwaitLockFileGone(const std::filesystem::path& file,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace fixtures
