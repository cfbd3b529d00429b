// POSIX systems other than Linux: only the rates that <termios.h> names.
#include <fmt/format.h>

#include "serialport/posix_driver.h"

namespace serialport::detail {

support::Error SetArbitraryBaud(int, const std::string& path, std::int32_t baud) {
  return support::Error(
      fmt::format("set {} baud on {}: this system supports only the standard rates", baud, path));
}

support::Error RequestLowLatency(int, const std::string&) {
  return {};
}

}  // namespace serialport::detail
