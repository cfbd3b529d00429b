#pragma once

#include <cstdint>
#include <vector>

namespace support {

// Frames, hand-off records and receive buffers.
using Bytes = std::vector<std::uint8_t>;

}  // namespace support
