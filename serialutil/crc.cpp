/*
 * Closes frames with the bitwise checksum and checks them with the table-driven one; both rest on
 * EightBitSteps, so they must agree for the same bytes or a frame from SetCrc16 would fail
 * HasValidCrc16.
 */
#include "serialutil/crc.h"

#include <array>

namespace serialutil {

namespace {

// Eight steps of the reflected register: what one byte does to it.
constexpr std::uint16_t EightBitSteps(std::uint16_t crc) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool lowBitSet = (crc & 1U) != 0;
    crc >>= 1;
    if (lowBitSet)
      crc ^= 0xA001;
  }
  return crc;
}

// The eight steps of every low byte, worked out once when compiling.
constexpr std::array<std::uint16_t, 256> kByteSteps = [] {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = EightBitSteps(static_cast<std::uint16_t>(i));
  return table;
}();

}  // namespace

std::uint16_t Crc16_rtu_A001(std::span<const std::uint8_t> dat) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : dat)
    crc = EightBitSteps(crc ^ byte);
  return crc;
}

std::uint16_t Crc16ByTable(std::span<const std::uint8_t> dat) {
  std::uint16_t crc = 0xFFFF;
  // Eight shifts push the low byte out entirely, so its effect depends on that byte alone and can
  // be looked up, while the high byte just moves down; for index 1 the entry is 0xC0C1.
  for (const std::uint8_t byte : dat)
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kByteSteps[(crc ^ byte) & 0xFFU]);
  return crc;
}

void SetCrc16(std::span<std::uint8_t> buf) {
  if (buf.size() < 2)
    return;
  // With exactly two bytes the body is empty, so the preset 0xFFFF itself is stored.
  const std::size_t body = buf.size() - 2;
  const std::uint16_t crc = Crc16_rtu_A001(buf.first(body));
  buf[body] = static_cast<std::uint8_t>(crc & 0xFF);
  buf[body + 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool HasValidCrc16(std::span<const std::uint8_t> frame) {
  if (frame.size() < 2)
    return false;
  const std::size_t body = frame.size() - 2;
  const std::uint16_t crc = Crc16ByTable(frame.first(body));
  return frame[body] == (crc & 0xFF) && frame[body + 1] == (crc >> 8);
}

}  // namespace serialutil
