#pragma once

#include <cstdint>

namespace port_test {

// The descriptors (POSIX) or handles (Windows) this process holds now.
std::int64_t OpenHandleCount();

}  // namespace port_test
