#include "serialport/port.h"
// Placeholder: the POSIX facility lands with its tests.
namespace serialport {
OpenResult openPortStream(const PortConfig&) {
  return {nullptr, support::Error("not implemented")};
}
}  // namespace serialport
