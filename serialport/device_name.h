#pragma once

#include <string>
#include <string_view>

namespace serialport {

// The name Windows opens for a port name: a non-empty name that does not begin
// with a backslash goes into the device namespace ("COM3" -> "\\.\COM3"; COM10
// and above open only that way); other names stand as they are.
std::string WindowsDeviceName(std::string_view name);

}  // namespace serialport
