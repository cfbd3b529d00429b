#include "serialutil/crc.h"

namespace serialutil {

std::uint16_t Crc16_rtu_A001(std::span<const std::uint8_t> dat) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : dat) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      const bool lowBitSet = (crc & 1U) != 0;
      crc >>= 1;
      if (lowBitSet)
        crc ^= 0xA001;
    }
  }
  return crc;
}

void SetCrc16(std::span<std::uint8_t> buf) {
  if (buf.size() < 2)
    return;
  const std::size_t body = buf.size() - 2;
  const std::uint16_t crc = Crc16_rtu_A001(buf.first(body));
  buf[body] = static_cast<std::uint8_t>(crc & 0xFF);
  buf[body + 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool HasValidCrc16(std::span<const std::uint8_t> frame) {
  if (frame.size() < 2)
    return false;
  const std::size_t body = frame.size() - 2;
  const std::uint16_t crc = Crc16_rtu_A001(frame.first(body));
  return frame[body] == (crc & 0xFF) && frame[body + 1] == (crc >> 8);
}

}  // namespace serialutil
