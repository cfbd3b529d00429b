#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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

// The other forms in which programs write a lock file naming `pid`: the id
// alone, the id followed by a program's and a user's name, and the id as a
// binary int (older programs).
inline std::string BareLockFileText(pid_t pid) {
  return std::to_string(pid);
}
inline std::string NamedLockFileText(pid_t pid) {
  return "\t" + std::to_string(pid) + " minicom root\n";
}
inline std::string BinaryLockFileText(pid_t pid) {
  const int id = pid;
  std::string bytes(sizeof id, '\0');
  std::memcpy(bytes.data(), &id, sizeof id);
  return bytes;
}

// Sets when the file was last written (and read).
inline void SetLastWrite(const std::filesystem::path& file,
                         std::chrono::system_clock::time_point when) {
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec time{};
  time.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
  time.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
  const timespec both[2] = {time, time};
  if (::utimensat(AT_FDCWD, file.c_str(), both, 0) != 0)
    throw std::runtime_error("utimensat " + file.string());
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
