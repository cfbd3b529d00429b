// POSIX systems other than Linux: no portable way to see another process's
// descriptors.
#include "serialport/process_devices.h"

namespace serialport::detail {

DeviceUse ProcessDeviceUse(pid_t, const std::string&) {
  return DeviceUse::kUnknown;
}

}  // namespace serialport::detail
