#include <filesystem>
#include <iterator>
#include <system_error>

#include "tests/serialport/handle_count.h"

namespace port_test {

std::int64_t OpenHandleCount() {
  std::error_code err;
  std::filesystem::directory_iterator entries("/proc/self/fd", err);
  if (err)
    return -1;
  // Less the one reading the folder.
  return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)) - 1;
}

}  // namespace port_test
