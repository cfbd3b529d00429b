#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/fixread_table.h"
#include "support/bytes.h"

namespace quorl {

// Time allowed for a reply (and for each probe of port detection).
inline constexpr std::chrono::nanoseconds txRecvTimeout = std::chrono::milliseconds(100);

// Every command's reply is this long.
inline constexpr std::uint8_t kReplyLength = 23;

// As ParseFrameTable, but a bad entry is a fatal stop ("Err:Invalid:txCmd_fixread:%s").
std::vector<support::Bytes> BuildFrames(std::string_view table);

// The hand-off record of a frame: 23, address, function code.
support::Bytes MakeHandoff(const support::Bytes& frame);

}  // namespace quorl
