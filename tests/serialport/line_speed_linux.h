#pragma once

#include <cstdint>
#include <optional>

namespace port_test {

// The output speed in bits per second that the driver holds for `fd`, read
// through termios2 (which also shows rates without a termios constant).
std::optional<std::uint32_t> LineSpeedOf(int fd);

}  // namespace port_test
