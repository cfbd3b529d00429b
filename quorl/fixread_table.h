#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

// The command table and its reply rules on their own, so that programs beside
// quorl (the log report) read the very table quorl polls with, not a copy of it.
namespace quorl {

// The sixteen fixed-read commands: device address and function code as hex.
inline constexpr std::string_view txCmd_fixread =
    "0140,0240,0141,0241,0142,0242,0143,0243,0144,0244,0145,0245,0146,0246,0147,0247";

// Time allowed for a reply (and for each probe of port detection).
inline constexpr std::chrono::nanoseconds txRecvTimeout = std::chrono::milliseconds(100);

// Every command's reply is this long.
inline constexpr std::uint8_t kReplyLength = 23;

// Room after a command's bytes in its frame: two zero bytes and the two CRC bytes.
inline constexpr std::size_t kFrameTail = 4;

// The poll frames of a table text: each entry decoded, four zero bytes
// appended (the last two later take the CRC). On a bad entry, nothing and the
// entry's text in `badEntry`.
std::optional<std::vector<support::Bytes>> ParseFrameTable(std::string_view table,
                                                           std::string* badEntry);

}  // namespace quorl
