#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "support/bytes.h"

namespace bussim {

// The two request shapes the devices on this bus understand.
inline constexpr std::size_t kFixReadFrameSize = 6;  // addr fc 00 00 crc-lo crc-hi
inline constexpr std::size_t kProbeFrameSize = 4;    // addr 0x80 crc-lo crc-hi
inline constexpr std::size_t kFixReadReplySize = 23;
inline constexpr std::uint8_t kProbeFunction = 0x80;
inline constexpr std::uint8_t kFirstFixReadFunction = 0x40;
inline constexpr std::uint8_t kLastFixReadFunction = 0x47;

inline bool IsFixReadFunction(std::uint8_t fc) {
  return fc >= kFirstFixReadFunction && fc <= kLastFixReadFunction;
}

// A request recognised on the line.
struct Frame {
  std::uint8_t address = 0;
  std::uint8_t function = 0;  // 0x40..0x47, or kProbeFunction
  support::Bytes bytes;       // the whole frame as received, CRC included

  bool IsProbe() const { return function == kProbeFunction; }
};

// addr fc 00 00 and the CRC, as a master sends it.
support::Bytes FixReadFrame(std::uint8_t address, std::uint8_t function);

// addr 0x80 and the CRC.
support::Bytes ProbeFrame(std::uint8_t address);

// A short human description such as "fixed read 0x40 for 1" or "probe for 2".
std::string Describe(const Frame& frame);

// "0x4a": how function codes appear in the log and in messages.
std::string FunctionText(std::uint8_t fc);

}  // namespace bussim
