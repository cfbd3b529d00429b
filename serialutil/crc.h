#pragma once

#include <cstdint>
#include <span>

namespace serialutil {

// CRC-16/MODBUS (reflected polynomial 0xA001, preset 0xFFFF, no final XOR),
// computed bit by bit.
std::uint16_t Crc16_rtu_A001(std::span<const std::uint8_t> dat);

// The same CRC a byte at a time from a table: for the report, which checks
// every reply of a log.
std::uint16_t Crc16ByTable(std::span<const std::uint8_t> dat);

// Closes a frame in place: the CRC of all but the last two bytes goes into
// them, low byte first. A frame shorter than two bytes is left unchanged.
void SetCrc16(std::span<std::uint8_t> buf);

// Whether a frame ends in the CRC of the bytes before it, low byte first, as
// SetCrc16 closes it (worked out by table). A frame shorter than two bytes has none.
bool HasValidCrc16(std::span<const std::uint8_t> frame);

}  // namespace serialutil
