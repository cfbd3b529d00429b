/*
 * Asks Windows for this process's open handle count, giving -1 on failure.
 */
#include <windows.h>

#include "tests/serialport/handle_count.h"

namespace port_test {

std::int64_t OpenHandleCount() {
  DWORD count = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &count))
    return -1;
  return count;
}

}  // namespace port_test
