#pragma once

#include <string>
#include <system_error>

namespace support {

// The system's words for an errno value (strerror is not thread-safe).
inline std::string ErrnoText(int errnoValue) {
  return std::generic_category().message(errnoValue);
}

}  // namespace support
