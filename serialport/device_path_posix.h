#pragma once

#include <string>
#include <string_view>

namespace serialport {

// The device file a port name stands for on a POSIX system. COMn (n >= 1,
// written without leading zeros) is the n-th serial port, /dev/ttyS{n-1}, so
// the COM1..COM14 that detection tries mean something here too; a name that
// begins with '/' is a path as it stands; any other non-empty name lives in
// /dev (ttyUSB0 is /dev/ttyUSB0). An empty name stays empty, and fails to open.
std::string DevicePath(std::string_view name);

}  // namespace serialport
