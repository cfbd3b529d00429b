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

// A window that opens every `every`, the first `every` after the start, and
// stays open for `length` (shorter than `every`).
struct PeriodicWindow {
  std::chrono::nanoseconds every{0};
  std::chrono::nanoseconds length{0};
};

// A device that falls silent now and then, as one whose power fails.
struct OutageSchedule {
  std::uint8_t address = 0;
  PeriodicWindow window;
};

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
  // A stable name for the port: a symbolic link to the pseudo-terminal.
  std::string linkPath;
  // The adapter pulled out (the port and its link gone) and plugged in again.
  std::optional<PeriodicWindow> unplug;
  std::vector<OutageSchedule> outages;
  std::string recordPath;  // empty: no record
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  std::string error;  // set: the command line was rejected, with this explanation
};

ParsedOptions ParseOptions(int argc, char** argv);

std::string UsageText(const char* program);

}  // namespace bussim
