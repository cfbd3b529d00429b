#include "serialport/device_name.h"

namespace serialport {

std::string WindowsDeviceName(std::string_view name) {
  if (name.empty() || name.front() == '\\')
    return std::string(name);
  return std::string("\\\\.\\").append(name);
}

}  // namespace serialport
