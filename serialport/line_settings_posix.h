#pragma once

#include <cstdint>
#include <string>

#include "support/error.h"

namespace serialport::detail {

// Raw bytes both ways at `baud`, 8N1, no flow control, receiver on, modem
// status ignored; then DTR asserted and RTS dropped. A device that refuses
// its modem lines (a pseudo-terminal, some adapters) is fine.
support::Error ApplyLineSettings(int fd, const std::string& path, std::int32_t baud);

}  // namespace serialport::detail
