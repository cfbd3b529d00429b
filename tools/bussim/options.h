#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bussim/device.h"
#include "tools/bussim/second_master.h"

namespace bussim {

struct SimOptions {
  std::int32_t baud = 9600;
  std::vector<DeviceConfig> devices{DeviceConfig{1, {}, {}}, DeviceConfig{2, {}, {}}};
  std::chrono::nanoseconds replyDelay = std::chrono::milliseconds(10);
  // A device answers up to this much later still, at random, as real ones do.
  std::chrono::nanoseconds replyJitter = std::chrono::milliseconds(5);
  std::size_t shortSize = 11;
  std::optional<MasterSchedule> secondMaster;
  std::chrono::nanoseconds noiseEvery{0};  // mean time between noise bursts; 0: no noise
  std::uint32_t seed = 1;
  std::string logPath;  // empty: standard output
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  std::string error;  // set: the command line was rejected, with this explanation
};

ParsedOptions ParseOptions(int argc, char** argv);

std::string UsageText(const char* program);

}  // namespace bussim
