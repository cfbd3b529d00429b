// Linux: a process's descriptors are the links of /proc/PID/fd; stat follows
// each to the file it is open on, whatever name it was opened by.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "serialport/process_devices.h"

namespace serialport::detail {
namespace {

// The same file, or another node of the same character device (a copy of the
// node in a container, say).
bool SameDevice(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

DeviceUse ProcessDeviceUse(pid_t pid, const std::string& devicePath) {
  struct stat device {};
  if (::stat(devicePath.c_str(), &device) != 0)
    return errno == ENOENT || errno == ENOTDIR ? DeviceUse::kNotOpen : DeviceUse::kUnknown;
  std::error_code ec;
  std::filesystem::directory_iterator links("/proc/" + std::to_string(pid) + "/fd", ec);
  for (; !ec && links != std::filesystem::directory_iterator(); links.increment(ec)) {
    struct stat file {};
    if (::stat(links->path().c_str(), &file) != 0) {
      if (errno == ENOENT)
        continue;  // closed since the folder was read
      return DeviceUse::kUnknown;
    }
    if (SameDevice(file, device))
      return DeviceUse::kOpen;
  }
  return ec ? DeviceUse::kUnknown : DeviceUse::kNotOpen;
}

}  // namespace serialport::detail
