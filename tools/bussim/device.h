#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "support/bytes.h"
#include "tools/bussim/frames.h"

namespace bussim {

// A set of function codes (0x40..0x47 and the probe's 0x80), or all of them.
struct FunctionSet {
  bool all = false;
  std::set<std::uint8_t> codes;

  bool Contains(std::uint8_t fc) const { return all || codes.contains(fc); }
};

struct DeviceConfig {
  std::uint8_t address = 1;
  FunctionSet silent;     // requests it never answers
  FunctionSet shortened;  // requests it answers with only the first bytes of the reply
};

// One slave on the bus. Its fixed-read replies are shaped like register reads:
// address, function code, byte count, a reply counter and eight 16-bit values
// that drift with the counter, then the CRC, 23 bytes in all.
class Device {
 public:
  Device(DeviceConfig config, std::size_t shortSize)
      : config_(std::move(config)), shortSize_(shortSize) {}

  std::uint8_t Address() const { return config_.address; }

  // The reply to a request addressed to this device; nothing when it keeps silent.
  std::optional<support::Bytes> Answer(const Frame& request);

  // While out, it answers nothing at all.
  void SetOut(bool out) { out_ = out; }
  bool Out() const { return out_; }

 private:
  support::Bytes FixReadReply(std::uint8_t fc);

  DeviceConfig config_;
  std::size_t shortSize_;
  std::uint16_t counter_ = 0;
  bool out_ = false;
};

}  // namespace bussim
