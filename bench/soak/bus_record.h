#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "tools/bussim/record.h"

namespace soak {

using bussim::Micros;

// What the simulator put on the line in one transmission.
struct SimTransmission {
  std::uint64_t id = 0;
  bussim::Sender from = bussim::Sender::kDevice;
  support::Bytes bytes;
  std::uint64_t rx = 0;     // the request a device answers; 0: the second master's
  std::uint64_t burst = 0;  // the second master's burst
  Micros queued = 0;
  std::size_t delivered = 0;  // of its bytes
  Micros first = 0;           // when its first and last bytes went
  Micros last = 0;
};

// Bytes of one transmission delivered to one pseudo-terminal in a row.
struct DeliveredRun {
  Micros t = 0;
  Micros end = 0;
  std::uint64_t tx = 0;
  std::size_t offset = 0;  // in the plug's delivered bytes
  std::size_t size = 0;
};

// A request (or garbage) the simulator heard.
struct Heard {
  std::uint64_t id = 0;
  Micros t = 0;
  support::Bytes bytes;
  std::uint8_t address = 0;  // 0: no request
  std::uint8_t function = 0;
  int plug = 0;
  std::optional<std::uint64_t> reply;  // the transmission that answered it
  std::string silentWhy;               // set when its device kept silent
};

// One pseudo-terminal, from its start or plug-in to its unplug (or the end).
struct Plugged {
  int number = 0;
  Micros from = 0;
  std::optional<Micros> unplugged;
  support::Bytes delivered;        // every byte its input took, in order
  std::vector<DeliveredRun> runs;  // where they came from
  std::vector<std::size_t> heard;  // indexes into Heard(), in order
};

struct SimBurst {
  std::uint64_t number = 0;
  Micros from = 0;
  Micros to = 0;
};

struct SimOutage {
  std::uint8_t address = 0;
  Micros from = 0;
  std::optional<Micros> to;
};

struct SimUnplug {
  Micros at = 0;
  std::optional<Micros> replugged;
};

// The simulator's record (bussim --record) taken apart for the soak's checks.
class BusRecord {
 public:
  // Nothing, with `error` set, when the file cannot be read or holds a line
  // that is no event.
  static std::optional<BusRecord> Read(const std::string& path, std::string* error);
  // The same from a stream; `name` goes into the error.
  static std::optional<BusRecord> Parse(std::istream& in, const std::string& name,
                                        std::string* error);

  const std::vector<Plugged>& Plugs() const { return plugs_; }
  const std::vector<Heard>& HeardRequests() const { return heard_; }
  const std::vector<SimBurst>& Bursts() const { return bursts_; }
  const std::vector<SimOutage>& Outages() const { return outages_; }
  const std::vector<SimUnplug>& Unplugs() const { return unplugs_; }
  const SimTransmission* Transmission(std::uint64_t id) const;
  // The delivered run of a plug that holds `offset`.
  const DeliveredRun* RunAt(const Plugged& plug, std::size_t offset) const;
  // The burst a transmission belongs to: a second master's command, or a
  // device's answer to one (the command sent last before it). 0: none.
  std::uint64_t BurstOf(std::uint64_t tx) const;
  Micros Start() const { return start_; }
  Micros Stop() const { return stop_; }

 private:
  bool Take(const bussim::RecordEvent& e, std::string* error);
  void TakeBytes(const bussim::RecordEvent& e);

  Micros start_ = 0;
  Micros stop_ = 0;
  std::vector<Plugged> plugs_;
  bool pulled_ = false;
  std::vector<Heard> heard_;
  std::map<std::uint64_t, std::size_t> heardById_;
  std::map<std::uint64_t, SimTransmission> transmissions_;
  std::uint64_t lastCommandBurst_ = 0;
  std::vector<SimBurst> bursts_;
  std::vector<SimOutage> outages_;
  std::vector<SimUnplug> unplugs_;
};

}  // namespace soak
