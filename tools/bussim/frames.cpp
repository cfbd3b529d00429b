/*
 * Builds the two kinds of request with their CRC and puts requests into words for the log.
 */
#include "tools/bussim/frames.h"

#include <fmt/format.h>

#include "serialutil/crc.h"

namespace bussim {

support::Bytes FixReadFrame(std::uint8_t address, std::uint8_t function) {
  // The last two zeros are room for the CRC, which SetCrc16 fills in.
  support::Bytes frame{address, function, 0, 0, 0, 0};
  serialutil::SetCrc16(frame);
  return frame;
}

support::Bytes ProbeFrame(std::uint8_t address) {
  support::Bytes frame{address, kProbeFunction, 0, 0};
  serialutil::SetCrc16(frame);
  return frame;
}

std::string FunctionText(std::uint8_t fc) {
  return fmt::format("0x{:02x}", fc);
}

std::string Describe(const Frame& frame) {
  // Whatever is not a probe is described as a fixed read; the code itself is not checked.
  if (frame.IsProbe())
    return fmt::format("probe for {}", frame.address);
  return fmt::format("fixed read {} for {}", FunctionText(frame.function), frame.address);
}

}  // namespace bussim
