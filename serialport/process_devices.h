#pragma once

#include <sys/types.h>

#include <string>

namespace serialport::detail {

// Whether a process has a device open, as far as this process can tell.
enum class DeviceUse {
  kOpen,     // one of its descriptors is the device, or a node of the same device number
  kNotOpen,  // none is
  kUnknown,  // its descriptors cannot be read: another user's process, or no /proc
};

// Looks through the open descriptors of process `pid` for the device at
// `devicePath` (a link to it is followed). A device that is not there is open
// nowhere.
DeviceUse ProcessDeviceUse(pid_t pid, const std::string& devicePath);

}  // namespace serialport::detail
