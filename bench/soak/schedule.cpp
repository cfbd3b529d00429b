#include "bench/soak/schedule.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/duration_text.h"

namespace soak {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The long run's intervals, and how often at least each comes in a short one.
constexpr milliseconds kUnplugEvery = minutes(3);
constexpr milliseconds kUnplugFor = seconds(5);
constexpr int kFewestUnplugs = 5;
// Not a divisor of the other periods, so that bursts meet unplugs, outages
// and polls at ever other moments.
constexpr milliseconds kBurstEvery = seconds(47);
constexpr milliseconds kBurstLength = seconds(4);
constexpr int kFewestBursts = 7;
constexpr milliseconds kOutageEvery = minutes(10);
constexpr milliseconds kOutageFor = minutes(1);
// Enough polls of the device (one every 4 s) for the report to call it an outage.
constexpr milliseconds kShortestOutage = seconds(14);
constexpr int kFewestOutages = 2;
constexpr milliseconds kTruncateEvery = minutes(30);
constexpr int kFewestTruncations = 2;
constexpr milliseconds kSettle = minutes(30);
constexpr milliseconds kSampleEvery = minutes(1);

// Every `longRun` in a long run; in a short one often enough to come
// `fewest` times, counted from the start.
milliseconds Every(milliseconds longRun, milliseconds length, int fewest) {
  return std::min(longRun, length / (fewest + 1));
}

std::string Text(milliseconds d) {
  return support::DurationText(d);
}

// As bussim reads a duration.
std::string Option(milliseconds d) {
  return fmt::format("{}ms", d.count());
}

}  // namespace

Schedule ScheduleFor(milliseconds length) {
  Schedule s;
  s.length = length;
  s.unplugEvery = Every(kUnplugEvery, length, kFewestUnplugs);
  s.unplugFor = std::min(kUnplugFor, s.unplugEvery / 5);
  s.burstEvery = Every(kBurstEvery, length, kFewestBursts);
  s.burstLength = std::min(kBurstLength, s.burstEvery / 4);
  s.burstGap = milliseconds(400);
  s.noiseEvery = milliseconds(1300);
  s.outageEvery = Every(kOutageEvery, length, kFewestOutages);
  s.outageFor = std::min(kOutageFor, std::max(kShortestOutage, s.outageEvery / 3));
  s.truncateEvery = Every(kTruncateEvery, length, kFewestTruncations);
  s.settle = std::min(kSettle, length / 4);
  s.sampleEvery = std::min(kSampleEvery, length / 24);
  return s;
}

std::vector<std::string> SimulatorFaultOptions(const Schedule& s, std::uint32_t seed) {
  return {
      "--unplug-every",
      Option(s.unplugEvery),
      "--unplug-for",
      Option(s.unplugFor),
      "--master2-start",
      Option(s.burstEvery / 2),
      "--master2-period",
      Option(s.burstEvery),
      "--master2-burst",
      Option(s.burstLength),
      "--master2-gap",
      Option(s.burstGap),
      "--noise",
      Option(s.noiseEvery),
      "--outage",
      fmt::format("{}:{}:{}", s.outageDevice, Option(s.outageEvery), Option(s.outageFor)),
      "--seed",
      std::to_string(seed),
  };
}

std::string ScheduleText(const Schedule& s) {
  return fmt::format(
      "{} in all: the adapter pulled out every {} for {}; a second master's burst of {} every {} "
      "(a command every {}); noise about every {}; device {} out every {} for {}; the followed "
      "log copied away and emptied every {}; a sample every {}, compared with the one after {}",
      Text(s.length), Text(s.unplugEvery), Text(s.unplugFor), Text(s.burstLength),
      Text(s.burstEvery), Text(s.burstGap), Text(s.noiseEvery), s.outageDevice, Text(s.outageEvery),
      Text(s.outageFor), Text(s.truncateEvery), Text(s.sampleEvery), Text(s.settle));
}

}  // namespace soak
